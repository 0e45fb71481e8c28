/*
 * Checks how texts are loaded from language libraries and how message boxes present them. The
 * fixture tests write small string libraries into a temporary folder, which a scope object makes
 * the resource directory, and then ask the loaders for string ids through a shared atomic language
 * index. A loaded library stays in a slot of the calling thread until FreeLangDlls or the end of
 * that thread, so a test must free it before it can see a changed file. The box tests put a
 * recording sink in place of the real message box and choose its answer.
 */
#include "files/language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "files/settings.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/resource_library_builder.h"
#include "fixtures/threaded_test.h"
#include "platform/message_box.h"

namespace {

class LanguageTest : public ::testing::Test {
 protected:
  // The language index of the test's run.
  std::atomic<std::int32_t> language_{0};
  // ASSERT_TRUE returns from this helper alone: a failed write marks the test as failed, but the
  // test body still runs on.
  void WriteLibrary(const char* name, const std::map<std::uint32_t, std::u16string>& strings) {
    ASSERT_TRUE(fixtures::WriteStringLibrary(dir_.Path(name), strings));
  }

  // Must stay declared before scope_, which is built from its path; members are destroyed in
  // reverse order, so the scope ends while the folder object still exists.
  fixtures::TempDir dir_;
  fixtures::ResourceDirectoryScope scope_{dir_.dir()};
};

TEST_F(LanguageTest, IndexChoosesTheLibraryAndBadIndexFallsBackToTheFirst) {
  WriteLibrary("LANGCZ.DLL", {{1546, u"Standardni"}});
  WriteLibrary("LANGAN.DLL", {{1546, u"Standard"}});
  WriteLibrary("LANGBU.DLL", {{1546, u"BG"}});
  struct Case {
    std::int32_t index;
    const char* text;
    std::int32_t index_after;
  };
  // Indexes run from 0 to 9. 10 and -1 lie outside, so they load the first library and the index
  // itself is set to 0. 5 is a valid index whose library was not written: the text is empty and
  // the index stays 5.
  for (const Case& c : {Case{0, "Standardni", 0}, Case{1, "Standard", 1}, Case{9, "BG", 9},
                        Case{10, "Standardni", 0}, Case{-1, "Standardni", 0}, Case{5, "", 5}}) {
    SCOPED_TRACE(c.index);
    language_ = c.index;
    EXPECT_EQ(LoadLangString(language_, kStringDefaultColourScheme), c.text);
    EXPECT_EQ(language_.load(), c.index_after);
  }
  EXPECT_STREQ(LangDllName(0), "LANGCZ.DLL");
  EXPECT_STREQ(LangDllName(9), "LANGBU.DLL");
  EXPECT_EQ(LangDllName(10), nullptr);
}

TEST_F(LanguageTest, MissingLibraryGivesEmptyTextAndIsTriedAgain) {
  // The failed load must not be remembered, or the library written below would not be found by
  // this same thread.
  EXPECT_EQ(GetLangDll(language_), nullptr);
  EXPECT_EQ(LoadLangString(language_, 2128), "");
  WriteLibrary("LANGCZ.DLL", {{2128, u"Soubor"}});
  EXPECT_EQ(LoadLangString(language_, 2128), "Soubor");
  EXPECT_EQ(LoadLangString(language_, 2127), "");  // an id the library lacks
}

THREADED_TEST_F(LanguageTest, LoadedLibraryIsKeptPerThreadUntilFreed) {
  WriteLibrary("LANGCZ.DLL", {{1545, u"old"}});
  EXPECT_EQ(LoadLangString(language_, 1545), "old");
  // A newer library appears (in another folder: Windows keeps a mapped file from being rewritten).
  fixtures::TempDir newer;
  ASSERT_TRUE(fixtures::WriteStringLibrary(newer.Path("LANGCZ.DLL"), {{1545, u"new"}}));
  platform::SetResourceDirectory(newer.dir());
  // The new directory does not matter yet, because this thread still holds the library it loaded
  // before.
  EXPECT_EQ(LoadLangString(language_, 1545), "old");
  std::string other_thread;
  // A fresh thread has no library in its slots, so it loads from the newer folder while this
  // thread keeps the old one.
  std::thread([&] { other_thread = LoadLangString(language_, 1545); }).join();
  EXPECT_EQ(other_thread, "new");
  FreeLangDlls();
  EXPECT_EQ(LoadLangString(language_, 1545), "new");
  // Lets go of the library that lies in the newer folder before that folder's object is destroyed
  // at the end of the test.
  FreeLangDlls();
}

// Threads that load their own libraries and end, again and again: each thread's slots go with it
// (this crashed at thread exit where per-thread objects with destructors were emulated).
THREADED_TEST_F(LanguageTest, ThreadsEndingWithLoadedLibrariesLeaveNothingBehind) {
  WriteLibrary("LANGCZ.DLL", {{2128, u"Soubor"}});
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so that each writes its own element and nothing is
    // reallocated; the texts are read after the joins.
    std::vector<std::string> texts(4);
    for (std::size_t t = 0; t < texts.size(); ++t) {
      threads.emplace_back([this, &texts, t] { texts[t] = LoadLangString(language_, 2128); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& text : texts) ASSERT_EQ(text, "Soubor");
  }
  // One more thread frees its libraries itself before it ends.
  std::thread([this] {
    EXPECT_EQ(LoadLangString(language_, 2128), "Soubor");
    FreeLangDlls();
    // A second call finds nothing loaded and must do no harm.
    FreeLangDlls();
  }).join();
}

TEST_F(LanguageTest, EveryLoaderCutsTextsTo259Characters) {
  const std::u16string long_text(300, u'x');
  WriteLibrary("LANGCZ.DLL", {{2129, long_text}, {2100, u"short"}});
  const std::string cut(259, 'x');
  EXPECT_EQ(LoadLangString(language_, 2129), cut);
  // This loader takes no id: it reads string 2129 by itself, the long one here.
  EXPECT_EQ(LoadLangStringB(language_), cut);
  EXPECT_EQ(LoadLangStringC(language_, 2129), cut);
  EXPECT_EQ(LoadLangStringD(language_, 2129), cut);
  EXPECT_EQ(LoadLangStringE(language_, 2100), "short");
  const platform::ResourceLibrary library = GetLangDll(language_);
  EXPECT_EQ(LoadModuleStringF(library, 2129), cut);
  EXPECT_EQ(LoadModuleStringG(library, 2100), "short");
  EXPECT_EQ(LoadModuleStringF(nullptr, 2100), "");
}

// Mode 0 loads the library or returns the one already loaded, mode 2 returns it without loading,
// and mode 1 drops it. After mode 1, mode 2 gives null although the file is still there.
TEST_F(LanguageTest, ExtraResourceLibraryModes) {
  EXPECT_EQ(GetExtraResourceDll(1), nullptr);
  EXPECT_EQ(GetExtraResourceDll(0), nullptr);  // not there: nothing loaded
  WriteLibrary(kExtraResourceLibrary, {{5, u"extra"}});
  const platform::ResourceLibrary loaded = GetExtraResourceDll(0);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(GetExtraResourceDll(2), loaded);
  EXPECT_EQ(GetExtraResourceDll(0), loaded);
  EXPECT_EQ(GetExtraResourceDll(1), nullptr);
  EXPECT_EQ(GetExtraResourceDll(2), nullptr);
  EXPECT_EQ(LoadModuleStringG(loaded, 5), "extra");  // a holder keeps its library
}

TEST_F(LanguageTest, BoxesCarryTheCaptionAndTheQuestionItsText) {
  WriteLibrary("LANGCZ.DLL", {{2128, u"Soubor"}, {2129, u"je obsazen"}});
  std::vector<platform::MessageBoxCall> calls;
  platform::BoxAnswer answer = platform::BoxAnswer::kRetry;
  // The sink captures answer by reference, so assigning to it later changes the reply to the next
  // question.
  auto old = platform::SetMessageBoxSink([&](const platform::MessageBoxCall& c) {
    calls.push_back(c);
    return answer;
  });
  ShowInformationBox("CFG");
  EXPECT_TRUE(AskFileAccess(language_, "/data/VYSL.ZKB", 32));
  answer = platform::BoxAnswer::kCancel;
  EXPECT_FALSE(AskFileAccess(language_, "/data/VYSL.ZKB", 32));
  // Put back before calls and answer go out of scope, since the sink refers to both.
  platform::SetMessageBoxSink(old);

  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].caption, " Skeldan");
  EXPECT_EQ(calls[0].text, "CFG");
  EXPECT_EQ(calls[0].kind, platform::BoxKind::kInformation);
  EXPECT_EQ(calls[1].caption, " Skeldan");
  EXPECT_EQ(calls[1].text, "Soubor   >> /data/VYSL.ZKB << je obsazen(32)  ");
  EXPECT_EQ(calls[1].kind, platform::BoxKind::kRetryCancel);

  // A path too long for the text is cut with it.
  const std::string long_path(400, 'p');
  // "Soubor" and the "   >> " after it take 12 characters, so the first 15 end in three letters of
  // the path. The path fills the rest up to 259, and the closing text with the number is lost.
  const std::string text = FormatFileAccessQuestion(language_, long_path, 5);
  EXPECT_EQ(text.size(), 259u);
  EXPECT_EQ(text.substr(0, 15), "Soubor   >> ppp");
}

TEST(LanguageBoxes, QuestionAnswersCancelWithoutASink) {
  // Nobody answers in the batch process: the question must not block and must give up.
  std::atomic<std::int32_t> language{0};
  EXPECT_FALSE(AskFileAccess(language, "locked.dat", 32));
}

}  // namespace
