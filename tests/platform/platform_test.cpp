/*
 * Exercises the platform layer: zero-filled heap blocks, files, message boxes, paths, the
 * processor count and the hold taken for an append. Tests that touch the disk work below a TempDir
 * of their own and judge by return values, sizes and bytes read back. The heap limit, the message
 * box sink and the processor override are set through free functions and outlast the objects of a
 * test, so each test that uses one sets it back at its end. The last test has one version for
 * Windows and one for other systems, as pipes, devices and error codes differ.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/drawing_set_builder.h"
#include "fixtures/threaded_test.h"
#include "platform/file.h"
#include "platform/heap.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/processors.h"

namespace {

TEST(Heap, ZeroFilledGrowthAndFailure) {
  platform::ZeroBuffer buffer(3);
  ASSERT_FALSE(buffer.empty());
  buffer.data()[0] = 7;
  ASSERT_TRUE(buffer.Resize(1000));
  // Growth from 3 to 1000 bytes must carry the old contents over and zero the rest, so byte 0
  // stays 7 and bytes 1 to 999 read 0.
  EXPECT_EQ(buffer.data()[0], 7);
  for (std::size_t i = 1; i < 1000; ++i) ASSERT_EQ(buffer.data()[i], 0);
  EXPECT_EQ(platform::HeapBlockSize(buffer.data()), 1000u);

  // A request for no bytes still counts as a success: empty() tells of a failed allocation, not of
  // a size of 0.
  platform::ZeroBuffer none(0);
  EXPECT_FALSE(none.empty());

  platform::SetHeapFailAbove(100);
  platform::ZeroBuffer refused(101);
  EXPECT_TRUE(refused.empty());
  // The refused growth leaves the old block in place with its 1000 bytes, although that block is
  // itself larger than the limit of 100 set after it was made.
  EXPECT_FALSE(buffer.Resize(2000));
  EXPECT_EQ(buffer.size(), 1000u);
  // The setting belongs to the process, so a limit of 100 left in force would refuse larger blocks
  // to whatever test runs next.
  platform::SetHeapFailAbove(0);
}

TEST(File, ReadWriteSeekTruncate) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("f");
  platform::File f;
  EXPECT_FALSE(f.OpenRead(path));
  ASSERT_TRUE(f.OpenWrite(path));
  EXPECT_EQ(f.Write("abcdef", 6), 6);
  ASSERT_TRUE(f.Seek(2));
  // Eight zero bytes, of which the read fills four, so the string comparison finds its terminator.
  char got[8] = {};
  // Six bytes less the offset of 2 leave four; asking for eight gives a short count, not an error.
  // It also shows that a file opened for writing can be read.
  EXPECT_EQ(f.Read(got, 8), 4);
  EXPECT_STREQ(got, "cdef");
  ASSERT_TRUE(f.Truncate(3));
  EXPECT_EQ(f.Size(), 3);
  f.Close();
  ASSERT_TRUE(f.OpenWrite(path));  // opening for writing never truncates
  EXPECT_EQ(f.Size(), 3);
  EXPECT_EQ(platform::FileSize(path), 3);
  EXPECT_FALSE(f.OpenRead(dir.dir()));  // a directory is not a file
}

TEST(MessageBox, SinkRecordsAndDefaultsAnswer) {
  std::vector<platform::MessageBoxCall> calls;
  // The sink answers kRetry, while the default for this kind of box is kCancel, so the answer
  // proves which of the two was asked.
  auto old = platform::SetMessageBoxSink([&](const platform::MessageBoxCall& c) {
    calls.push_back(c);
    return platform::BoxAnswer::kRetry;
  });
  EXPECT_EQ(platform::ShowMessageBox("Cap", "Text", platform::BoxKind::kRetryCancel),
            platform::BoxAnswer::kRetry);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].caption, "Cap");
  // Without a sink the answer depends on the kind of box alone: kCancel where a retry is offered,
  // kOk for plain information.
  platform::SetMessageBoxSink(nullptr);
  EXPECT_EQ(platform::ShowMessageBox("Cap", "Q", platform::BoxKind::kRetryCancel),
            platform::BoxAnswer::kCancel);
  EXPECT_EQ(platform::ShowMessageBox("Cap", "I", platform::BoxKind::kInformation),
            platform::BoxAnswer::kOk);
  platform::SetMessageBoxSink(old);
}

TEST(Path, StoredPathsAndContainment) {
#if defined(_WIN32)
  EXPECT_EQ(platform::NativePath("\\DATABANK\\ZAKLADNI.ZKB"), "\\DATABANK\\ZAKLADNI.ZKB");
  EXPECT_EQ(platform::JoinPath("C:\\base", "a\\b"), "C:\\base\\a\\b");
#else
  // Stored paths use backslashes; away from Windows each becomes a slash.
  EXPECT_EQ(platform::NativePath("\\DATABANK\\ZAKLADNI.ZKB"), "/DATABANK/ZAKLADNI.ZKB");
#endif
  // Only the separator put between the two parts is the native one; the slash within the second
  // part stays as given.
  EXPECT_EQ(platform::JoinPath("/base", "a/b"),
            std::string("/base") + platform::NativeSeparator() + "a/b");
  // A base that already ends in a separator, of either kind and on every platform, gets no second
  // one.
  EXPECT_EQ(platform::JoinPath("/base/", "a"), "/base/a");
  EXPECT_EQ(platform::JoinPath("C:\\base\\", "a"), "C:\\base\\a");
  // Both kinds of separator count, and the last one wins: here the slash before the file name,
  // with the backslashes ahead of it kept.
  EXPECT_EQ(platform::DirectoryOf("C:\\prog\\bin/nestengine.exe"), "C:\\prog\\bin");
  EXPECT_EQ(platform::DirectoryOf("nestengine"), "");
  EXPECT_EQ(platform::JoinPath("", "a"), "a");
  EXPECT_TRUE(platform::StaysInside("MACHINE\\M1.CFG"));
  EXPECT_FALSE(platform::StaysInside("..\\x"));
  EXPECT_FALSE(platform::StaysInside("\\etc\\passwd"));
  EXPECT_FALSE(platform::StaysInside("C:\\x"));
  // Parts are followed one by one: a goes one level down, the first .. returns to the start and
  // the second leaves it.
  EXPECT_FALSE(platform::StaysInside("a/../../x"));
  // Two dots inside a name are no step upward, so a plain search for them would refuse too much.
  EXPECT_TRUE(platform::StaysInside("a..b"));
}

TEST(Processors, Override) {
  platform::SetProcessorCountOverride(1);
  EXPECT_EQ(platform::ProcessorCount(), 1u);
  // An override of 0 gives the count back to the system, of which only the lower bound of 1 can be
  // expected on any machine.
  platform::SetProcessorCountOverride(0);
  EXPECT_GE(platform::ProcessorCount(), 1u);
}

}  // namespace

namespace {

TEST(File, ShareModes) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("shared");
  platform::File missing;
  // OpenExisting returns 0 for success and an error code otherwise, the reverse of the bool
  // results of OpenRead and OpenWrite. It must not create the file either, as the next check
  // shows.
  EXPECT_NE(missing.OpenExisting(path, platform::File::Share::kShareRead), 0);
  EXPECT_FALSE(platform::PathExists(path));
  ASSERT_TRUE(fixtures::WriteBytes(path, {1, 2, 3}));

  platform::File reader;
  platform::File second_reader;
  platform::File writer;
  ASSERT_EQ(reader.OpenExisting(path, platform::File::Share::kShareRead), 0);
  EXPECT_EQ(second_reader.OpenExisting(path, platform::File::Share::kShareRead), 0);
  EXPECT_EQ(writer.OpenExisting(path, platform::File::Share::kExclusive),
            platform::File::kSharingViolation);
  // Both readers have to go before the exclusive open can succeed; one left open would still
  // refuse it.
  reader.Close();
  second_reader.Close();
  ASSERT_EQ(writer.OpenExisting(path, platform::File::Share::kExclusive), 0);
  // An exclusive holder shuts out readers as well as a second exclusive open.
  EXPECT_EQ(reader.OpenExisting(path, platform::File::Share::kShareRead),
            platform::File::kSharingViolation);
  platform::File second_writer;
  EXPECT_EQ(second_writer.OpenExisting(path, platform::File::Share::kExclusive),
            platform::File::kSharingViolation);
  writer.Close();
  EXPECT_EQ(second_writer.OpenExisting(path, platform::File::Share::kExclusive), 0);
}

// One engine at a time holds a file for its append, whatever spelling of the path it takes the
// hold by; the hold locks none of the file's bytes (another program's exclusive open is not
// refused for it), and a file that is not there has no hold.
THREADED_TEST(AppendHold, OneHolderAtATimeAndNoneOnAMissingFile) {
  using Result = platform::AppendHold::Result;
  fixtures::TempDir dir;
  const std::string path = dir.Path("result");
  ASSERT_TRUE(fixtures::WriteBytes(path, {1, 2, 3}));
  platform::AppendHold hold;
  ASSERT_EQ(hold.Take(path), Result::kTaken);
  EXPECT_TRUE(hold.Held());
  // Another engine's attempts, each on a thread of its own as engines are.
  auto other = [](const std::string& where, bool keep) {
    // Starts as the result expected for a missing file, and is overwritten by the thread before
    // the join returns, so reading it afterwards needs no lock.
    Result got = Result::kUnavailable;
    std::thread([&] {
      platform::AppendHold second;
      got = second.Take(where);
      // With keep set the hold is left to the destructor of second, which the last call on the
      // existing file relies on.
      if (!keep) second.Release();
    }).join();
    return got;
  };
  EXPECT_EQ(other(path, false), Result::kHeldByAnother);
  EXPECT_EQ(other(dir.Path("./result"), false), Result::kHeldByAnother);
  platform::File program;
  EXPECT_EQ(program.OpenExisting(path, platform::File::Share::kExclusive), 0);
  program.Close();
  hold.Release();
  EXPECT_FALSE(hold.Held());
  EXPECT_EQ(other(path, false), Result::kTaken);
  EXPECT_EQ(other(path, true), Result::kTaken) << "a hold ends with its holder";
  EXPECT_EQ(other(dir.Path("missing"), false), Result::kUnavailable);
}

// Offsets past 2 and 4 GiB reach the file whole (a sparse file: nothing is written in between).
TEST(File, OffsetsBeyondFourGibibytes) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("big");
  platform::File f;
  ASSERT_TRUE(f.OpenWrite(path));
  for (const std::int64_t at : {(std::int64_t{1} << 31) + 7, (std::int64_t{1} << 32) + 11}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(f.Seek(at));
    ASSERT_EQ(f.Write("tail", 4), 4);
    EXPECT_EQ(f.Size(), at + 4);
    EXPECT_EQ(platform::FileSize(path), at + 4);
    // Reading from two bytes ahead of the text takes in the end of the gap, which must read as
    // zeros. An offset cut to 32 bits would land elsewhere in the file.
    ASSERT_TRUE(f.Seek(at - 2));
    char got[6] = {};
    ASSERT_EQ(f.Read(got, 6), 6);
    // Compared as memory because the expected bytes begin with NULs, at which a string comparison
    // would stop.
    EXPECT_EQ(std::memcmp(got, "\0\0tail", 6), 0);
  }
  // The cut falls two bytes into the first "tail", written at 2^31 + 7, so the new size is itself
  // beyond the signed 32-bit range.
  ASSERT_TRUE(f.Truncate((std::int64_t{1} << 31) + 9));
  EXPECT_EQ(f.Size(), (std::int64_t{1} << 31) + 9);
  f.Close();
  EXPECT_EQ(platform::RemoveFileWithRetry(path), 0);
}

}  // namespace

#ifndef _WIN32
#include <sys/stat.h>

#include <cerrno>

#include "fixtures/drawing_set_builder.h"

// A pipe, a device or a directory is refused at once (a pipe without a writer would block the
// open for ever); what cannot be written is told in the system's words.
TEST(PlatformFile, RefusesWhatIsNoRegularFileWithoutBlocking) {
  fixtures::TempDir dir;
  const std::string fifo = dir.Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // One path of each sort: a pipe with no writer, a character device and the directory itself.
  for (const std::string& path : {fifo, std::string("/dev/full"), dir.Path("")}) {
    SCOPED_TRACE(path);
    platform::File file;
    EXPECT_FALSE(file.OpenRead(path));
    EXPECT_EQ(file.LastError(), platform::kNotRegularFile);
    EXPECT_NE(file.OpenExisting(path, platform::File::Share::kShareRead), 0);
    EXPECT_EQ(platform::ProbeAppendable(path), platform::kNotRegularFile);
    std::string text;
    EXPECT_FALSE(platform::ReadWholeFile(path, text));
  }
  EXPECT_EQ(platform::ProbeAppendable(dir.Path("missing/result.dat")), ENOENT);
  // A file not there yet is fine to append to as long as its directory exists; the line above has
  // no such directory and gets ENOENT.
  EXPECT_EQ(platform::ProbeAppendable(dir.Path("result.dat")), 0);
  EXPECT_FALSE(platform::PathExists(dir.Path("result.dat"))) << "the probe leaves nothing behind";
  EXPECT_EQ(platform::SystemErrorText(ENOSPC), "No space left on device");
  EXPECT_EQ(platform::SystemErrorText(ENOENT), "No such file or directory");
}
#endif
#if defined(_WIN32)
#include <windows.h>

#include "fixtures/drawing_set_builder.h"

// A pipe, a device or a directory is refused at once; what cannot be written is told in the
// system's words.
TEST(PlatformFile, RefusesWhatIsNoRegularFileWithoutBlocking) {
  fixtures::TempDir dir;
  // The process id keeps test runs at the same time from meeting on one pipe name.
  const std::string pipe = "\\\\.\\pipe\\nest-test-" + std::to_string(::GetCurrentProcessId());
  // The server end stays open through the loop, since the pipe's name exists only as long as an
  // instance of it does.
  const HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                           PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  for (const std::string& path : {pipe, std::string("NUL"), dir.dir()}) {
    SCOPED_TRACE(path);
    platform::File file;
    EXPECT_FALSE(file.OpenRead(path));
    EXPECT_EQ(file.LastError(), platform::kNotRegularFile);
    EXPECT_NE(file.OpenExisting(path, platform::File::Share::kShareRead), 0);
    EXPECT_EQ(platform::ProbeAppendable(path), platform::kNotRegularFile);
    std::string text;
    EXPECT_FALSE(platform::ReadWholeFile(path, text));
  }
  ::CloseHandle(server);
  // Windows tells a missing directory from a missing file, and here it is the directory that is
  // missing.
  EXPECT_EQ(platform::ProbeAppendable(dir.Path("missing/result.dat")),
            static_cast<int>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(platform::ProbeAppendable(dir.Path("result.dat")), 0);
  EXPECT_FALSE(platform::PathExists(dir.Path("result.dat"))) << "the probe leaves nothing behind";
  // The wording follows the system's language, so only its form is checked: some text, without
  // "error " in it and without a line break at the end.
  const std::string full = platform::SystemErrorText(ERROR_DISK_FULL);
  EXPECT_FALSE(full.empty());
  EXPECT_EQ(full.find("error "), std::string::npos) << full;
  EXPECT_NE(full.back(), '\n');
}
#endif
