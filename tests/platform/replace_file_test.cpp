#include "platform/replace_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/interrupt_cleanup.h"
#include "platform/replace_file_posix.h"
#include "tests/support/temp_folder.h"

namespace tessaline::platform {
namespace {

using testing::TempFolder;

const std::vector<std::uint8_t> kOld = {'o', 'l', 'd'};

TEST(ReplaceFile, CreatesANewFileAndReplacesAnOldOne) {
  TempFolder folder;
  const std::string path = folder.file("out.mid");
  const std::vector<std::uint8_t> first(1000, 0x11), second = {1, 2, 3};
  EXPECT_EQ(replaceFile(path, first), ReplaceStatus::replaced);
  EXPECT_EQ(testing::readBytes(path), first);
  EXPECT_EQ(replaceFile(path, second), ReplaceStatus::replaced);
  EXPECT_EQ(testing::readBytes(path), second);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.mid"});
}

// A file made part by part, long enough to be flushed while it is written, arrives whole.
TEST(ReplaceFile, AFileMadeInPartsArrivesWhole) {
  TempFolder folder;
  const std::string path = folder.file("out.mid");
  testing::writeBytes(path, kOld);
  std::vector<std::uint8_t> expected;
  const auto produce = [&expected](const ByteWriter& write) {
    for (int part = 0; part < 40; ++part) {
      const std::vector<std::uint8_t> bytes(100000 + part, static_cast<std::uint8_t>(part));
      expected.insert(expected.end(), bytes.begin(), bytes.end());
      if (!write(bytes))
        return false;
    }
    return true;
  };
  ASSERT_EQ(replaceFile(path, produce), ReplaceStatus::replaced);
  EXPECT_EQ(testing::readBytes(path), expected);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.mid"});
}

// The temporary file must not need a longer name than the output: a name of 254 bytes (the
// longest a folder entry can be, less one) in the current folder still works.
TEST(ReplaceFile, AcceptsTheLongestNamesTheFolderAccepts) {
  TempFolder folder;
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(folder.path());
  const std::string name = std::string(250, 'n') + ".mid";
  const ReplaceStatus status = replaceFile(name, kOld);
  std::filesystem::current_path(previous);
  EXPECT_EQ(status, ReplaceStatus::replaced);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{name});
}

TEST(ReplaceFile, LongPathsAreTheSystemsToJudge) {
  TempFolder folder;
  const std::string subfolder = folder.file(std::string(200, 'f'));
  ::mkdir(subfolder.c_str(), 0755);
  const std::string path = subfolder + "/" + std::string(200, 'o') + ".mid";
  EXPECT_EQ(replaceFile(path, kOld), ReplaceStatus::replaced);
  EXPECT_EQ(testing::readBytes(path), kOld);
}

const ReplaceControls kKinds[] = {{TemporaryKind::unnamedWherePossible, {}},
                                  {TemporaryKind::named, {}}};

// The temporary file's rights are the final ones from its creation: a private output is never
// readable by others, not even while it is written.
TEST(ReplaceFile, TheNewFileHasItsFinalRightsFromTheStart) {
  for (const ReplaceControls& kind : kKinds) {
    SCOPED_TRACE(kind.kind == TemporaryKind::named ? "named" : "unnamed");
    TempFolder folder;
    const std::string path = folder.file("out.mid");
    testing::writeBytes(path, kOld);
    ::chmod(path.c_str(), 0600);
    std::vector<mode_t> seen;
    ReplaceControls controls = kind;
    controls.beforeNaming = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        struct stat info {};
        ::stat(entry.path().c_str(), &info);
        seen.push_back(info.st_mode & 0777);
      }
    };
    const mode_t previousMask = ::umask(0);  // a umask would hide rights given too widely
    const ReplaceStatus status = replaceFileWith(path, kOld, controls);
    ::umask(previousMask);
    ASSERT_EQ(status, ReplaceStatus::replaced);
    EXPECT_EQ(seen, std::vector<mode_t>(seen.size(), 0600));
  }
}

TEST(ReplaceFile, AnUnnamedTemporaryFileHasNoNameUntilItIsComplete) {
  TempFolder folder;
  const std::string path = folder.file("out.mid");
  testing::writeBytes(path, kOld);
  std::vector<std::string> whileWritten;
  ReplaceControls controls;
  controls.beforeNaming = [&] { whileWritten = folder.entries(); };
  ASSERT_EQ(replaceFileWith(path, std::vector<std::uint8_t>(5000, 1), controls),
            ReplaceStatus::replaced);
  EXPECT_EQ(whileWritten, std::vector<std::string>{"out.mid"});
  EXPECT_EQ(testing::readBytes(path), std::vector<std::uint8_t>(5000, 1));
}

// A process that ends while it writes leaves the previous output and nothing else: after an
// interrupting signal with either kind of temporary file, and after SIGKILL with an unnamed one.
// Replaces path in a process that a signal ends just before the new file gets its name.
void replaceAndRaise(const std::string& path, TemporaryKind kind, int signal) {
  removeTemporariesOnInterrupt();
  ReplaceControls controls;
  controls.kind = kind;
  controls.beforeNaming = [signal] { ::raise(signal); };
  replaceFileWith(path, std::vector<std::uint8_t>(100000, 3), controls);
  std::_Exit(0);
}

TEST(ReplaceFileDeathTest, AnInterruptedWriteLeavesNothingBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    TemporaryKind kind;
    int signal;
  } cases[] = {
      {"Ctrl-C, named", TemporaryKind::named, SIGINT},
      {"SIGTERM, named", TemporaryKind::named, SIGTERM},
      {"SIGHUP, named", TemporaryKind::named, SIGHUP},
      {"SIGTERM, unnamed", TemporaryKind::unnamedWherePossible, SIGTERM},
      {"SIGKILL, unnamed", TemporaryKind::unnamedWherePossible, SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.file("out.mid");
    testing::writeBytes(path, kOld);
    EXPECT_EXIT(replaceAndRaise(path, c.kind, c.signal), ::testing::KilledBySignal(c.signal), "");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.mid"});
    EXPECT_EQ(testing::readBytes(path), kOld);
  }
}

TEST(ReplaceFile, KeepsTheRightsOfTheFileItReplaces) {
  TempFolder folder;
  const std::string path = folder.file("out.mid");
  testing::writeBytes(path, kOld);
  ::chmod(path.c_str(), 0640);
  ASSERT_EQ(replaceFile(path, std::vector<std::uint8_t>{9}), ReplaceStatus::replaced);
  struct stat info {};
  ::stat(path.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(ReplaceFile, PathsThatCannotBeCreatedLeaveEverythingAsItWas) {
  TempFolder folder;
  ::mkdir(folder.file("folder.mid").c_str(), 0755);
  testing::writeBytes(folder.file("locked.mid"), kOld);
  ::chmod(folder.file("locked.mid").c_str(), 0444);
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"an existing folder", folder.file("folder.mid")},
      {"a read-only existing file", folder.file("locked.mid")},
      {"a missing folder", folder.file("missing/out.mid")},
      {"an empty path", ""},
      {"a NUL inside the name", folder.file("locked.mid") + std::string(1, '\0') + ".mid"},
      {"a name longer than any folder holds", folder.file(std::string(300, 'm'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replaceFile(c.path, std::vector<std::uint8_t>{1, 2}), ReplaceStatus::cannotCreate);
  }
  EXPECT_EQ(testing::readBytes(folder.file("locked.mid")), kOld);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"folder.mid", "locked.mid"}));
}

// A write that fails part-way (here at the process's file-size limit, as on a full disk) reports
// the failure, removes its temporary file and keeps the previous output byte for byte.
TEST(ReplaceFile, AWriteThatFailsPartWayKeepsThePreviousFile) {
  TempFolder folder;
  const std::string path = folder.file("out.mid");
  testing::writeBytes(path, kOld);

  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ReplaceStatus status = replaceFile(path, std::vector<std::uint8_t>(100000, 0x22));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(status, ReplaceStatus::cannotWrite);
  EXPECT_EQ(testing::readBytes(path), kOld);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.mid"});
}

// A file that must be new is put in place only while its name is free: a file that is there
// already, or that appears while the new one is written (another run making the same output), is
// kept byte for byte and the new file leaves nothing behind.
TEST(CreateNewFile, NeverReplacesAFileThatIsThereOrAppearsMeanwhile) {
  const std::vector<std::uint8_t> bytes(5000, 0x33);
  {
    TempFolder folder;
    const std::string path = folder.file("out.dat");
    EXPECT_EQ(createNewFile(path, bytes), ReplaceStatus::replaced);
    EXPECT_EQ(testing::readBytes(path), bytes);
    EXPECT_EQ(createNewFile(path, kOld), ReplaceStatus::alreadyExists);
    EXPECT_EQ(testing::readBytes(path), bytes);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.dat"});
    // The same for contents made while they are written.
    const ContentProducer produceOld = [](const ByteWriter& write) { return write(kOld); };
    EXPECT_EQ(createNewFile(path, produceOld), ReplaceStatus::alreadyExists);
    EXPECT_EQ(testing::readBytes(path), bytes);
    EXPECT_EQ(createNewFile(folder.file("new.dat"), produceOld), ReplaceStatus::replaced);
    EXPECT_EQ(testing::readBytes(folder.file("new.dat")), kOld);
  }
  for (const ReplaceControls& kind : kKinds) {
    SCOPED_TRACE(kind.kind == TemporaryKind::named ? "named" : "unnamed");
    TempFolder folder;
    const std::string path = folder.file("out.dat");
    ReplaceControls controls = kind;
    controls.keepExisting = true;
    controls.beforeNaming = [&] { testing::writeBytes(path, kOld); };
    EXPECT_EQ(replaceFileWith(path, bytes, controls), ReplaceStatus::alreadyExists);
    EXPECT_EQ(testing::readBytes(path), kOld);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.dat"});

    // A link at the name counts as a file there, even one that leads nowhere.
    TempFolder other;
    const std::string link = other.file("link.dat");
    ASSERT_EQ(::symlink(other.file("nowhere").c_str(), link.c_str()), 0);
    controls.beforeNaming = {};
    EXPECT_EQ(replaceFileWith(link, bytes, controls), ReplaceStatus::alreadyExists);
    EXPECT_FALSE(testing::exists(other.file("nowhere")));
  }
}

TEST(ReplaceFile, AReadOnlyFolderRefusesTheNewFile) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "the superuser writes into read-only folders";
  TempFolder folder;
  ::mkdir(folder.file("closed").c_str(), 0555);
  EXPECT_EQ(replaceFile(folder.file("closed/out.mid"), kOld), ReplaceStatus::cannotCreate);
}

}  // namespace
}  // namespace tessaline::platform
