// The configuration store and stationreg under hostile input: failed output,
// cut and oversized files, held locks, links, device nodes, FIFOs, folders,
// other users' files and leftovers of killed writers.
#include "TempHive.h"
#include "support/ChildProcess.h"

#include "core/HiveTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string keyRoot = "HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test";

struct Outcome {
    int status = -1;
    std::string err;
};

// Fixture built on TempHive, which provides the scratch folder dir_ and the hive path path_. The
// helpers below start stationreg as a child process and read back the files it wrote.
class HiveSafety : public TempHive {
protected:
    // stationreg with its standard output sent to `outFile` (a file or a device
    // such as /dev/full) and the file size limited to `sizeLimit` bytes when not 0.
    Outcome runTo(const std::vector<std::string>& args, const std::string& outFile, rlim_t sizeLimit = 0,
                  const std::vector<std::pair<std::string, std::string>>& env = {}) {
        // Standard error always goes to the same file, and each run truncates it, so r.err only
        // ever holds the latest run's messages.
        const std::string errFile = dir_ + "/stderr.txt";
        // The size limit and the environment changes are made in the forked child before execv, so
        // they never reach the test process itself.
        pid_t pid = ::fork();
        if (pid == 0) {
            // Zero means no limit. Soft and hard limits are both set to the same value, so the
            // child cannot raise the limit again.
            if (sizeLimit != 0) {
                rlimit limit{sizeLimit, sizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            // The overwrite flag of 1 replaces any inherited value, such as an OSTREL_REGISTRY
            // pointing at another hive.
            for (const auto& [name, value] : env) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            // O_TRUNC empties a regular output file. A device such as /dev/full still opens, but
            // every write to it then fails with ENOSPC.
            int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            // execv wants char* rather than const char*, so the arguments are copied into strings
            // whose data() pointers stay valid until the exec.
            std::vector<std::string> copy = args;
            std::string program = STATIONREG_PATH;
            // argv[0] is the program path, followed by the caller's arguments and then the nullptr
            // that execv requires as terminator.
            std::vector<char*> argv{program.data()};
            for (std::string& a : copy) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        Outcome r;
        // A normal exit gives its own code, while death by a signal becomes 128 plus the signal
        // number, as shells report it; SIGKILL (9) gives 137.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        r.err = readFile(errFile);
        return r;
    }

    // Default run: standard output goes to stdout.txt in the scratch folder with no size limit,
    // and out() reads it back afterwards.
    Outcome run(const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env = {}) {
        return runTo(args, dir_ + "/stdout.txt", 0, env);
    }

    std::string out() const { return readFile(dir_ + "/stdout.txt"); }

    // The file is written in binary mode so "\r\n" line ends land unchanged. The full path is
    // returned so it can be passed straight to stationreg.
    std::string writeFile(const std::string& name, const std::string& text) const {
        std::string file = dir_ + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // A hive of `keys` components with a few values each, written by stationreg itself.
    void importKeys(int keys) {
        std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
        // Each key line carries the 53-byte keyRoot plus three value lines, well over 150 bytes
        // per key. With 200 keys the export is therefore far larger than the 4096-byte cap used
        // later.
        for (int i = 0; i < keys; ++i) {
            text += "[" + keyRoot + "\\Component" + std::to_string(i) +
                    "]\r\n\"Enabled\"=dword:00000001\r\n"
                    "\"ClassName\"=\"Meter\"\r\n\"Note\"=\"some text to make the file longer\"\r\n\r\n";
        }
        Outcome r = run({"import", writeFile("keys.reg", text)});
        // ASSERT inside a void helper only returns from importKeys. The calling test keeps running
        // after a failure here.
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

// Every command that prints, including --help, must report a failed write with exit status 1
// rather than end as if it had succeeded.
TEST_F(HiveSafety, OutputThatCannotBeWrittenIsAFailure) {
    importKeys(200);
    const std::vector<std::vector<std::string>> commands = {
        {"export"}, {"list"}, {"list", "Component7"}, {"get", "Component7", "ClassName"}, {"--help"}};
    for (const auto& args : commands) {
        // Writes to /dev/full fail with ENOSPC, whose strerror text is the "No space left on
        // device" expected in the message.
        Outcome r = runTo(args, "/dev/full");
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find("cannot write the output: No space left on device"), std::string::npos)
            << args[0] << ": " << r.err;
    }

    // A file size limit cuts an export short: the exit says so, and the cut
    // copy is refused when it is imported back.
    const std::string cut = dir_ + "/cut.reg";
    Outcome r = runTo({"export"}, cut, 4096);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the output: File too large"), std::string::npos) << r.err;
    // The cut file stops exactly at the cap: the bytes up to 4096 land and the rest are refused.
    EXPECT_EQ(std::filesystem::file_size(cut), 4096u);
    // The hive is pointed at a fresh path, so the check below can show that the refused import
    // created no file at all.
    path_ = dir_ + "/restored.reg";
    r = run({"import", cut}, {{"OSTREL_REGISTRY", path_}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path_));
}

// A truncated hive must be rejected as damaged, never read as a smaller valid hive, and never
// rewritten by a later set.
TEST_F(HiveSafety, AHiveCutShortIsDamagedNotSmaller) {
    importKeys(20);
    const std::string whole = readRaw();
    // Precondition for the cut offsets: the written hive ends with the end marker followed by
    // CRLF. So size minus the marker length minus 2 is where the end line starts.
    ASSERT_EQ(whole.rfind(std::string(hiveEndMarker()) + "\r\n"), whole.size() - hiveEndMarker().size() - 2);
    const std::string lastKey = "[" + keyRoot + "\\Component19]";
    // The third cut is 10 bytes past the start of the last "Note" name, which leaves that line as
    // "Note"="so. The fourth cut drops exactly the marker and its CRLF.
    const std::size_t cuts[] = {
        whole.find("\"ClassName\""),                      // in the middle of the first key
        whole.find(lastKey),                              // between two keys
        whole.find("\"Note\"", whole.find(lastKey)) + 10, // inside the last value line
        whole.size() - hiveEndMarker().size() - 2,        // only the end line missing
        whole.size() - 5,                                 // the end line itself cut
    };
    for (std::size_t cut : cuts) {
        writeRaw(whole.substr(0, cut));
        HiveStore::forgetAll();
        // Each cut is tried with a read-only command first; a write is tried next.
        Outcome r = run({"list", "Component0"});
        EXPECT_EQ(r.status, 1) << "cut at " << cut;
        EXPECT_NE(r.err.find("is damaged at line"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
        // Writing to a damaged hive also fails. The comparison below then proves the cut bytes
        // were left exactly as they were.
        EXPECT_EQ(run({"set", "Component0", "Enabled", "dword:0"}).status, 1);
        EXPECT_EQ(readRaw(), whole.substr(0, cut)) << "a cut hive was rewritten";
    }
    // The whole file, also without the line end after the end line, is fine.
    writeRaw(whole.substr(0, whole.size() - 2));
    // Dropping only the final CRLF keeps the marker whole, so the file still reads as complete.
    EXPECT_EQ(run({"get", "Component19", "ClassName"}).status, 0);
    // A file that never promised an end line (a regedit export) is read as it is.
    writeRaw("Windows Registry Editor Version 5.00\r\n\r\n[" + keyRoot +
             "\\Component1]\r\n\"A\"=dword:1\r\n");
    EXPECT_EQ(run({"get", "Component1", "A"}).status, 0);
}

TEST_F(HiveSafety, OversizedPartsAreRefusedWithTheirLimit) {
    // Builds a single-key document under keyRoot with optional value lines. The path argument
    // starts with its own backslash.
    auto withKey = [](const std::string& path, const std::string& values = "") {
        return "Windows Registry Editor Version 5.00\r\n\r\n[" + keyRoot + path + "]\r\n" + values;
    };
    std::string deep;
    for (int i = 0; i < 600; ++i) {
        deep += "\\d";
    }
    struct Case {
        std::string text;
        const char* message;
    };
    // Each case exceeds one limit by a single step: 600 levels against 512, a 256-byte name
    // against 255, "a\\b" containing an empty component, a 16384-byte value name against 16383,
    // and 1048577 characters against 1048576. The last case adds hiveMaxFileBytes filler on top of
    // the header, pushing the text past the file cap.
    const Case cases[] = {
        {withKey(deep), "more than 512 levels"},
        {withKey("\\" + std::string(256, 'n')), "longer than 255 bytes"},
        {withKey("\\a\\\\b"), "empty name between backslashes"},
        {withKey("", "\"" + std::string(16384, 'v') + "\"=dword:1\r\n"), "value name longer than 16383"},
        {withKey("", "\"V\"=\"" + std::string((1u << 20) + 1, 't') + "\"\r\n"), "value longer than 1048576"},
        {withKey("") + std::string(hiveMaxFileBytes, ';'), "larger than 32 MiB"},
    };
    for (const Case& c : cases) {
        HiveTree tree;
        HiveParseError error;
        EXPECT_FALSE(HiveTree::fromText(c.text, tree, error));
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
    // Bytes: 1 MiB is the most a value holds.
    std::string bytes;
    // The loop runs from 0 to 1<<20 inclusive, giving 1048577 "00," entries of one byte each.
    // pop_back then removes the trailing comma.
    for (std::size_t i = 0; i <= (1u << 20); ++i) {
        bytes += "00,";
    }
    bytes.pop_back();
    HiveTree tree;
    HiveParseError error;
    EXPECT_FALSE(HiveTree::fromText(withKey("", "\"V\"=hex:" + bytes + "\r\n"), tree, error));
    EXPECT_NE(error.message.find("value longer than 1048576"), std::string::npos) << error.message;
    // substr(3) drops one "00,", leaving exactly 1048576 bytes, so a value exactly at the limit is
    // accepted.
    EXPECT_TRUE(HiveTree::fromText(withKey("", "\"V\"=hex:" + bytes.substr(3) + "\r\n"), tree, error))
        << error.message;

    // The deepest allowed key with the longest names: stationreg imports, sets
    // and reads it in bounded memory (the index grows with the path, not its square).
    std::string deepest;
    // 505 components, each of the maximum 255-byte name length. The letters cycle through a to z
    // so neighbouring components differ.
    for (int i = 0; i < 505; ++i) {
        deepest += "\\" + std::string(255, static_cast<char>('a' + i % 26));
    }
    const std::string file = writeFile("deep.reg", withKey(deepest, "\"V\"=dword:00000001\r\n"));
    ChildProcess import(STATIONREG_PATH, {"import", file});
    ASSERT_EQ(import.wait(), 0) << import.errors();
    // set and get take the path relative to keyRoot, without its leading backslash.
    std::string relative = deepest.substr(1);
    ChildProcess set(STATIONREG_PATH, {"set", relative, "V", "dword:7"});
    ASSERT_EQ(set.wait(), 0) << set.errors();
    ChildProcess get(STATIONREG_PATH, {"get", relative, "V"});
    EXPECT_EQ(get.wait(), 0);
    EXPECT_EQ(get.output(), "7\n");

    // A file of the key path the old index squared in memory is refused at once.
    std::string tooDeep;
    // 40000 levels of "\\a" make an 80000-byte path, refused on its level count alone.
    for (int i = 0; i < 40000; ++i) {
        tooDeep += "\\a";
    }
    ChildProcess refused(STATIONREG_PATH, {"import", writeFile("toodeep.reg", withKey(tooDeep))});
    EXPECT_EQ(refused.wait(), 1);
    EXPECT_NE(refused.errors().find("more than 512 levels"), std::string::npos) << refused.errors();
}

TEST_F(HiveSafety, MergeDeletesAndCreatesInOnePass) {
    HiveTree tree;
    HiveParseError error;
    ASSERT_TRUE(HiveTree::fromText(hiveText("[A]\n\"x\"=dword:1\n\n[A\\B\\C]\n\"y\"=dword:2\n\n"
                                            "[D\\E]\n\"z\"=dword:3\n\"w\"=dword:4\n"),
                                   tree, error))
        << error.message;
    HiveDocument doc;
    // "[]" yields an empty first section, which is rewritten below into a deletion. The remaining
    // sections create D\E\F with "n", and give A its unchanged "x" plus a new "X2".
    ASSERT_TRUE(parseHiveText(
        hiveText("[]\n\n[D\\E\\F]\n\"n\"=\"new\"\n\n[A]\n\"x\"=dword:1\n\"X2\"=dword:5\n"), doc, error))
        << error.message;
    // Deletions first: "[-KEY]" lines, which the fixture's text cannot spell.
    doc.sections[0].path = keyRoot + "\\D\\E";
    doc.sections[0].remove = true;
    HiveKey first = doc.sections[0];
    first.path = keyRoot + "\\A\\B";
    // The copy goes in front, so the order becomes: delete A\B, delete D\E, create D\E\F, then set
    // the values of A.
    doc.sections.insert(doc.sections.begin(), first);
    HiveMergeSummary summary = tree.merge(doc);
    // The two deleted keys are A\B and D\E, and the one created key is D\E\F. The two values set
    // are n and X2. The values z and w vanish with D\E without being counted as value deletions.
    EXPECT_EQ(summary.keysDeleted, 2u);
    EXPECT_EQ(summary.keysCreated, 1u);
    EXPECT_EQ(summary.valuesSet, 2u) << "an unchanged value is not counted";
    EXPECT_EQ(summary.valuesDeleted, 0u);
    EXPECT_FALSE(tree.keyExists(keyRoot + "\\A\\B")) << "a parent that only its deleted child made";
    EXPECT_TRUE(tree.keyExists(keyRoot + "\\A"));
    EXPECT_TRUE(tree.keyExists(keyRoot + "\\D")) << "still the parent of the new key";
    EXPECT_FALSE(tree.keyExists(keyRoot + "\\D\\E\\Z"));
    // The lower-case path still finds D\E\F, so the lookup ignores case.
    ASSERT_NE(tree.findKey(keyRoot + "\\d\\e\\f"), nullptr);
    EXPECT_EQ(tree.findKey(keyRoot + "\\D\\E"), nullptr) << "deleted, now only a parent";
    // Only A and D remain directly under keyRoot, returned in this order.
    EXPECT_EQ(tree.subkeyNames(keyRoot), (std::vector<std::string>{"A", "D"}));
    EXPECT_EQ(tree.findKey(keyRoot + "\\A")->values.size(), 2u);

    HiveDocument removeValues;
    // "X" and "x2" match the existing x and X2 regardless of case, while "absent" matches nothing.
    // That gives a count of 2.
    ASSERT_TRUE(parseHiveText(hiveText("[A]\n\"X\"=-\n\"x2\"=-\n\"absent\"=-\n"), removeValues, error));
    summary = tree.merge(removeValues);
    EXPECT_EQ(summary.valuesDeleted, 2u);
    EXPECT_TRUE(tree.findKey(keyRoot + "\\A")->values.empty());
}

TEST_F(HiveSafety, ImportOfTenThousandDeletionsIntoAHundredThousandKeys) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int i = 0; i < 100000; ++i) {
        text += "[" + keyRoot + "\\Profiles\\P" + std::to_string(i) + "]\r\n\"Value\"=dword:00000001\r\n\r\n";
    }
    ChildProcess load(STATIONREG_PATH, {"import", writeFile("big.reg", text)});
    // A generous timeout, since the child must write 100000 keys.
    ASSERT_EQ(load.wait(120000), 0) << load.errors();
    text = "Windows Registry Editor Version 5.00\r\n\r\n";
    // Every tenth key is deleted, P0 up to P99990: 10000 deletions out of 100000, leaving 90000
    // keys.
    for (int i = 0; i < 100000; i += 10) {
        text += "[-" + keyRoot + "\\Profiles\\P" + std::to_string(i) + "]\r\n\r\n";
    }
    // Snapshot taken before the deleting import, to compare with the .bak file it must leave
    // behind.
    const std::string before = readRaw();
    // Minutes for a merge that rescans the tree per deletion; seconds for ours.
    ChildProcess remove(STATIONREG_PATH, {"import", writeFile("remove.reg", text)});
    ASSERT_EQ(remove.wait(120000), 0) << remove.errors();
    EXPECT_NE(remove.output().find("the hive as it was before the import: " + path_ + ".bak"),
              std::string::npos)
        << remove.output();
    EXPECT_EQ(readFile(path_ + ".bak"), before);
    HiveTree tree;
    HiveParseError error;
    ASSERT_TRUE(HiveTree::fromText(readRaw(), tree, error)) << error.message;
    EXPECT_EQ(tree.keys().size(), 90000u);
    // P500 is a multiple of 10 and so was deleted, while its neighbour P501 survives.
    EXPECT_EQ(tree.findKey(keyRoot + "\\Profiles\\P500"), nullptr);
    EXPECT_NE(tree.findKey(keyRoot + "\\Profiles\\P501"), nullptr);
}

TEST_F(HiveSafety, DryRunSaysWhatAnImportWouldChangeAndWritesNothing) {
    writeHive("[Component1]\n\"A\"=dword:00000001\n\"B\"=dword:00000002\n\n[Component2]\n\"C\"=\"c\"\n");
    const std::string before = readRaw();
    // Against the starting hive, this import deletes Component2, leaves A unchanged, removes B,
    // adds N and creates the empty Component3. That is one of each in the expected summary; A and
    // C, which goes with its key, are not counted.
    const std::string file =
        writeFile("change.reg",
                  "Windows Registry Editor Version 5.00\r\n\r\n[-" + keyRoot + "\\Component2]\r\n\r\n[" +
                      keyRoot + "\\Component1]\r\n\"A\"=dword:00000001\r\n\"B\"=-\r\n\"N\"=\"new\"\r\n\r\n[" +
                      keyRoot + "\\Component3]\r\n");
    Outcome r = run({"import", "--dry-run", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out(), "would import from " + file + " into " + path_ +
                         ": 1 key(s) created, 1 deleted, 1 value(s) set, 1 deleted; nothing written\n");
    EXPECT_EQ(readRaw(), before);
    // A dry run leaves no backup either, not even when the import contains deletions.
    EXPECT_FALSE(std::filesystem::exists(path_ + ".bak"));

    // Without deletions there is nothing to back up.
    const std::string add = writeFile("add.reg", "Windows Registry Editor Version 5.00\r\n\r\n[" + keyRoot +
                                                     "\\Component4]\r\n\"E\"=dword:00000001\r\n");
    // An import that only adds keys or values leaves no .bak file.
    ASSERT_EQ(run({"import", add}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(path_ + ".bak"));
    const std::string beforeDelete = readRaw();
    // This import deletes Component2, so its backup must hold the hive exactly as it was just
    // before.
    ASSERT_EQ(run({"import", file}).status, 0);
    EXPECT_EQ(readFile(path_ + ".bak"), beforeDelete);
}

TEST_F(HiveSafety, AHeldLockTimesOutNamingItsHolder) {
    writeHive("[Component1]\n\"A\"=dword:00000001\n");
    const std::string before = readRaw();
    // The lock as a writer holds it: locked, with the holder's process id in it.
    int fd = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // flock locks belong to an open file description, so the child's own open of the lock file
    // cannot take this exclusive lock.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // The holder's process id plus a newline, which the writer reports back in its timeout
    // message.
    const std::string pid = std::to_string(::getpid()) + "\n";
    ASSERT_EQ(::write(fd, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));

    const std::vector<std::vector<std::string>> writers = {{"set", "Component1", "A", "dword:2"},
                                                           {"import", EXAMPLE_STATION_REG}};
    for (const auto& args : writers) {
        // A short timeout keeps each refused attempt brief.
        Outcome r = run(args, {{"OSTREL_REGISTRY_LOCK_TIMEOUT", "0.3"}});
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find("Timed out waiting for the lock on '" + path_ + "': process " +
                             std::to_string(::getpid()) + " holds it"),
                  std::string::npos)
            << r.err;
    }
    // Neither refused writer touched the hive.
    EXPECT_EQ(readRaw(), before);
    ::close(fd);
    // Once close releases the flock, the same set succeeds, even though the old process id is
    // still written inside the lock file.
    EXPECT_EQ(run({"set", "Component1", "A", "dword:2"}, {{"OSTREL_REGISTRY_LOCK_TIMEOUT", "0.3"}}).status,
              0);
}

TEST_F(HiveSafety, OnlyRegularFilesAreReadOrReplaced) {
    writeHive("[Component1]\n\"A\"=dword:00000001\n");
    const std::string real = dir_ + "/real.reg";
    // The hive is moved aside so that path_ can become a link to it.
    std::filesystem::rename(path_, real);

    // A link to a regular file: the target is replaced and the link stays.
    std::filesystem::create_symlink("real.reg", path_);
    ASSERT_EQ(run({"set", "Component1", "A", "dword:2"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_NE(readFile(real).find("\"A\"=dword:00000002"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path_ + ".lock")) << "the lock belongs beside the target";

    // A dangling link: the import creates its target.
    std::filesystem::remove(path_);
    std::filesystem::create_symlink("made.reg", path_);
    ASSERT_EQ(run({"import", EXAMPLE_STATION_REG}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ + "/made.reg"));

    // Things that are no regular file, directly or behind a link.
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string folder = dir_ + "/folder";
    std::filesystem::create_directory(folder);
    std::vector<std::string> targets = {fifo, folder};
    const std::string node = dir_ + "/null-node";
    // mknod of a device node usually needs privilege. If it fails, the device case is simply left
    // out.
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        targets.push_back(node); // the same device as /dev/null, in our own folder
    }
    for (const std::string& target : targets) {
        // Each target is tried both directly and through a symlink at path_.
        for (bool viaLink : {false, true}) {
            // remove returns false without throwing when path_ does not exist, as on the first
            // pass.
            std::filesystem::remove(path_);
            const std::string hive = viaLink ? path_ : target;
            if (viaLink) {
                std::filesystem::create_symlink(target, path_);
            }
            // The target's type is recorded now and compared afterwards, proving it was not
            // swapped for a regular file.
            const auto type = std::filesystem::symlink_status(target).type();
            ChildProcess list(STATIONREG_PATH, {"list"}, {{"OSTREL_REGISTRY", hive}});
            // The wait is bounded because a plain open of a FIFO for reading blocks until a writer
            // appears.
            EXPECT_EQ(list.wait(20000), 1) << target;
            EXPECT_NE(list.errors().find("is not a regular file"), std::string::npos) << list.errors();
            ChildProcess set(STATIONREG_PATH, {"import", EXAMPLE_STATION_REG}, {{"OSTREL_REGISTRY", hive}});
            EXPECT_EQ(set.wait(20000), 1) << target;
            EXPECT_NE(set.errors().find("is not a regular file"), std::string::npos) << set.errors();
            EXPECT_EQ(std::filesystem::symlink_status(target).type(), type) << target << " was replaced";
        }
        // As a file to import.
        ChildProcess import(STATIONREG_PATH, {"import", target});
        EXPECT_EQ(import.wait(20000), 1) << target;
        EXPECT_NE(import.errors().find("is not a regular file"), std::string::npos) << import.errors();
    }

    // A lock file that is a link is never followed.
    std::filesystem::remove(path_);
    writeHive("[Component1]\n\"A\"=dword:00000001\n");
    // create_symlink fails if the name already exists, so any lock file left from earlier is
    // removed first.
    std::filesystem::remove(path_ + ".lock");
    std::filesystem::create_symlink(dir_ + "/elsewhere", path_ + ".lock");
    Outcome r = run({"set", "Component1", "A", "dword:3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot open the lock file"), std::string::npos) << r.err;
    // The link's target was never created, so stationreg refused the lock file rather than
    // following the link.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));
}

TEST_F(HiveSafety, RootWritingAUsersHiveLeavesItTheUsers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    writeHive("[Component1]\n\"A\"=dword:00000001\n");
    constexpr uid_t nobodyUid = 65534;
    // The hive gets a different owner and group; the later stat checks require both to survive the
    // rewrite.
    ASSERT_EQ(::chown(path_.c_str(), nobodyUid, nobodyUid), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    ASSERT_EQ(run({"set", "Component1", "A", "dword:2"}).status, 0);
    // Both the rewritten hive and its lock file must keep the user's owner and group, not those of
    // the root process.
    for (const std::string& file : {path_, path_ + ".lock"}) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobodyUid) << file;
        EXPECT_EQ(st.st_gid, nobodyUid) << file;
    }
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The 07777 mask keeps the permission and setuid/setgid/sticky bits and drops the file type
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(HiveSafety, TemporaryFilesOfDeadWritersAreRemoved) {
    writeHive("[Component1]\n\"A\"=dword:00000001\n");
    // The child exits at once and is reaped below, leaving a process id that belongs to no running
    // process, unless the system reuses it.
    pid_t dead = ::fork();
    if (dead == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    // The stale and alive names differ only in their process id: the reaped child versus this
    // running test. The other name belongs to a different hive.
    const std::string stale = dir_ + "/.station.reg.tmp." + std::to_string(dead) + ".0";
    const std::string alive = dir_ + "/.station.reg.tmp." + std::to_string(::getpid()) + ".0";
    const std::string other = dir_ + "/.other.reg.tmp." + std::to_string(dead) + ".0";
    for (const std::string& file : {stale, alive, other}) {
        // writeFile takes a name relative to dir_, hence only the filename part is passed.
        writeFile(std::filesystem::path(file).filename().string(), "partial");
    }
    ASSERT_EQ(run({"set", "Component1", "A", "dword:2"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(alive)) << "its writer still runs";
    EXPECT_TRUE(std::filesystem::exists(other)) << "another hive's";
}

} // namespace
