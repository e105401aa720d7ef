/*
 * Drives the store through real files in a temporary directory and checks three things: what the
 * getters answer, what text is on disk, and which messages reach the error handler. A second store
 * opened on the same paths stands for the next run, because a store keeps answering from what it
 * loaded. The tests contrast two kinds of save: a token save, which merges its key into the file
 * as it is now, and a whole-record save, which writes the fields the store knows in their fixed
 * order. Others put broken, odd or changing files in place and check that their content survives.
 */
#include "sdk/skyloom/configuration/core_config/core_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/token_fixtures.h"
#include "testing/helpers.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedTempDir;
using testsupport::WriteFile;
using testsupport::Token;

// What a zero-length or missing main file is replaced by.
constexpr const char* kEmptyMainFile = R"({
  "APIEndpoint": "",
  "ConsoleEndpoint": "",
  "CloudType": "",
  "CloudName": "",
  "Region": "",
  "RegionID": "",
  "IAMEndpoint": "",
  "IAMToken": "",
  "IAMRefreshToken": "",
  "Account": {
    "GUID": "",
    "Name": "",
    "Owner": ""
  },
  "ResourceGroup": {
    "GUID": "",
    "Name": "",
    "State": "",
    "Default": false,
    "QuotaID": ""
  },
  "LoginAt": "0001-01-01T00:00:00Z",
  "CFEETargeted": false,
  "CFEEEnvID": "",
  "PluginRepos": null,
  "SSLDisabled": false,
  "Locale": "",
  "Trace": "",
  "ColorEnabled": "",
  "HTTPTimeout": 0,
  "CLIInfoEndpoint": "",
  "CheckCLIVersionDisabled": false,
  "UsageStatsDisabled": false,
  "SDKVersion": "",
  "UpdateCheckInterval": 0,
  "UpdateRetryCheckInterval": 0,
  "UpdateNotificationInterval": 0
})";

// The mask keeps the permission bits and drops the file type, so the result compares directly with
// 0600 or 0700. A failing stat is recorded without stopping the test, and the zeroed struct then
// gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text); }

// Each test gets its own directory and error list. The Cloud Foundry file sits in a subdirectory
// that does not exist at first, so its creation can be checked as well.
class CoreConfigTest : public ::testing::Test {
protected:
    std::string mainPath() const { return tmp.file("config.json"); }
    std::string cfPath() const { return tmp.file(".cf/config.json"); }

    // Gives a new store with nothing loaded yet; a second call in a test reads from disk what an
    // earlier store saved. The handler captures this, so the store must not outlive the fixture.
    // The name hides the system call inside the class, which is why a test that needs that one
    // writes ::open.
    std::unique_ptr<core_config::Repository> open() {
        return core_config::NewCoreConfigFromPath(cfPath(), mainPath(),
                                                  [this](const types::Error& e) { errors.push_back(e.message); });
    }

    ScopedTempDir tmp;
    // Messages in order of arrival, shared by every store that a test opens through open().
    std::vector<std::string> errors;
};

TEST_F(CoreConfigTest, FilesAreReadAtFirstUseAndCreatedWhenMissing) {
    auto repo = open();
    EXPECT_FALSE(testsupport::ReadFile(cfPath()).size());
    EXPECT_EQ(::access(tmp.file(".cf").c_str(), F_OK), -1) << "construction reads and creates nothing";

    // The first getter loads the Cloud Foundry file, finds none and writes the default record,
    // creating the directory on the way.
    EXPECT_EQ(repo->CFConfig().UAAToken(), "");
    auto cf = parse(ReadFile(cfPath()));
    EXPECT_EQ(cf["ConfigVersion"], 3);
    EXPECT_EQ(cf["UAAOAuthClient"], "cf");
    EXPECT_EQ(cf["PluginRepos"][0]["Name"], "CF-Community");
    // Both modes shut out group and others, because the file holds login tokens.
    EXPECT_EQ(modeOf(tmp.file(".cf")), 0700u);
    EXPECT_EQ(modeOf(cfPath()), 0600u);
    EXPECT_EQ(::access(mainPath().c_str(), F_OK), -1) << "the main store is loaded separately";

    EXPECT_EQ(repo->Locale(), "");
    // Compared as text, so key order, the two-space indent and the lack of a final newline count
    // too.
    EXPECT_EQ(ReadFile(mainPath()), kEmptyMainFile);
    EXPECT_TRUE(errors.empty());
}

// A zero-length file may be one the host is rewriting in place (truncated, not yet
// written): it reads as the defaults and is never replaced at load.
TEST_F(CoreConfigTest, ZeroLengthFileReadsAsTheDefaultsAndIsLeftAlone) {
    // Both files exist with zero bytes, unlike the missing files of the test before, which are
    // created at load.
    WriteFile(mainPath(), "");
    WriteFile(cfPath(), "");
    auto repo = open();
    EXPECT_FALSE(repo->IsSSLDisabled());
    EXPECT_EQ(repo->Locale(), "");
    EXPECT_FALSE(repo->CFConfig().IsLoggedIn());
    // Checked after the getters have loaded both files, so a write at load would show here.
    EXPECT_EQ(ReadFile(mainPath()), "");
    EXPECT_EQ(ReadFile(cfPath()), "");
    EXPECT_TRUE(errors.empty());

    // A token save then writes the whole record, so the next run reads the tokens.
    repo->CFConfig().SetUAAToken("bearer fresh");
    // A new store has to read the disk, so the token cannot come from the first store's memory.
    EXPECT_EQ(open()->CFConfig().UAAToken(), "bearer fresh");
}

// The host saves in place: truncate, then write. Runs that load meanwhile must never
// put the default record in its place (the host's write would then land in a file
// that is no longer there, and the login would be gone).
TEST_F(CoreConfigTest, FileCaughtMidWriteIsNeverReplaced) {
    const std::string hostFile = R"({"ConfigVersion": 3, "Target": "https://api.example.com", "APIVersion": "3",
  "AccessToken": "bearer live", "RefreshToken": "r", "SpaceFields": {"GUID": "s", "Name": "dev"}})";
    WriteFile(cfPath(), hostFile);
    // Atomic because the host thread polls it while the test thread sets it.
    std::atomic<bool> stop{false};
    // Plays the host: the file is empty for at least 200 microseconds, then whole for at least 1
    // millisecond, over and over. A fatal assertion in the lambda leaves only the lambda, so it
    // ends this thread and not the test.
    std::thread host([&] {
        while (!stop) {
            int fd = ::open(cfPath().c_str(), O_WRONLY | O_TRUNC);
            ASSERT_GE(fd, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_EQ(::write(fd, hostFile.data(), hostFile.size()), static_cast<ssize_t>(hostFile.size()));
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int loggedOut = 0;
    // A new store each round, because one that has loaded would answer from memory. With 300 loads
    // against a cycle of little more than a millisecond, some are likely to meet the empty file.
    for (int i = 0; i < 300; ++i) {
        auto repo = open();
        // Only counted here. A fatal assertion before the join would leave the test with the
        // thread still joinable, and its destructor would end the program.
        if (!repo->CFConfig().IsLoggedIn()) ++loggedOut;
    }
    stop = true;
    // The join lets the host finish the write it is in, so the file is whole when it is read
    // below.
    host.join();
    EXPECT_EQ(ReadFile(cfPath()), hostFile);
    EXPECT_EQ(loggedOut, 0) << "an empty file is read again before it is taken as logged out";
    EXPECT_TRUE(errors.empty());
}

// A FIFO, a device or a directory where a file belongs is an error of the handler,
// at once (opening a FIFO for reading would wait for a writer for ever).
TEST_F(CoreConfigTest, OddFilesAreErrorsNotHangs) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX by nature: FIFOs and links to devices";
#else
    // Each path gets something that would hold up a plain read: a FIFO without a writer stalls the
    // open, and /dev/zero never reaches an end.
    ASSERT_EQ(::mkfifo(mainPath().c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(tmp.file(".cf").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/zero", cfPath().c_str()), 0);
    auto repo = open();
    EXPECT_EQ(repo->Locale(), "");
    EXPECT_FALSE(repo->CFConfig().IsLoggedIn());
    // One error for each file, in the order of the getters: Locale loads the main file first, then
    // IsLoggedIn the other one.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "read " + mainPath() + ": not a regular file");
    EXPECT_EQ(errors[1], "read " + cfPath() + ": not a regular file");
#endif
}

TEST_F(CoreConfigTest, TokenSaveMakesTheFilePrivate) {
    WriteFile(cfPath(), R"({"ConfigVersion": 3, "AccessToken": "bearer old"})");
    ::chmod(cfPath().c_str(), 0644);
    auto repo = open();
    // Saves both tokens in one write. The file was set to 0644, readable by every user, and the
    // save must narrow it to 0600 and not carry the old mode over.
    repo->CFConfig().SetUAATokens({"bearer new", "refresh"});
    EXPECT_EQ(modeOf(cfPath()), 0600u);
    auto file = parse(ReadFile(cfPath()));
    EXPECT_EQ(file["AccessToken"], "bearer new");
    EXPECT_EQ(file["RefreshToken"], "refresh");
}

TEST_F(CoreConfigTest, ConfigVersion2ReadsAsLoggedOutAndStaysUntouched) {
    // The record looks like a full login with token, target and space; the version alone makes the
    // store answer from the defaults.
    const std::string v2 = R"({"ConfigVersion": 2, "Target": "https://api.example.com", "APIVersion": "2.0",
        "AccessToken": "bearer t", "SpaceFields": {"GUID": "s", "Name": "dev"}})";
    WriteFile(cfPath(), v2);
    auto repo = open();
    auto& cf = repo->CFConfig();
    EXPECT_FALSE(cf.IsLoggedIn());
    EXPECT_FALSE(cf.HasTargetedSpace());
    EXPECT_FALSE(cf.HasAPIEndpoint());
    // No main file exists either, so neither token is present and the combined login state is
    // false too.
    EXPECT_FALSE(repo->IsLoggedIn());
    EXPECT_EQ(ReadFile(cfPath()), v2);

    // The first setter writes a whole version 3 record.
    cf.SetUAAToken("bearer new");
    // Unlike a token save over a version 3 file, nothing is merged: the old Target comes out
    // empty, and a member the old file never had is present.
    auto after = parse(ReadFile(cfPath()));
    EXPECT_EQ(after["ConfigVersion"], 3);
    EXPECT_EQ(after["AccessToken"], "bearer new");
    EXPECT_EQ(after["Target"], "");
    EXPECT_TRUE(after.contains("MinRecommendedCLIVersion"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(CoreConfigTest, TokenSaveKeepsEveryOtherKeySortedAndChangesOnlyTheTokens) {
    // ZExtra and AExtra are unknown to the store. The number forms, the less-than sign and the key
    // order are such that a rewrite shows in the text.
    WriteFile(cfPath(), R"({
  "ConfigVersion": 3,
  "Target": "https://api.example.com",
  "AccessToken": "bearer old",
  "RefreshToken": "old-refresh",
  "ZExtra": {"b": 1, "a": [1.0, 2.5e0, "x<y"]},
  "AExtra": true,
  "SpaceFields": {"GUID": "s", "Name": "dev", "AllowSSH": true}
})");
    auto repo = open();
    repo->CFConfig().SetUAAToken("bearer new");
    repo->CFConfig().SetUAARefreshToken("new-refresh");
    // Keys sort by byte value, so AExtra comes before AccessToken: 'E' is 0x45 and 'c' is 0x63.
    // Values are written afresh but stay equal: 1.0 becomes 1, 2.5e0 becomes 2.5, and the
    // less-than sign becomes an escape.
    EXPECT_EQ(ReadFile(cfPath()), R"({
  "AExtra": true,
  "AccessToken": "bearer new",
  "ConfigVersion": 3,
  "RefreshToken": "new-refresh",
  "SpaceFields": {
    "AllowSSH": true,
    "GUID": "s",
    "Name": "dev"
  },
  "Target": "https://api.example.com",
  "ZExtra": {
    "a": [
      1,
      2.5,
      "x\u003cy"
    ],
    "b": 1
  }
})");
    EXPECT_EQ(repo->CFConfig().UAAToken(), "bearer new");
    EXPECT_TRUE(errors.empty());
}

TEST_F(CoreConfigTest, TokenSaveKeepsWhatTheHostWroteSinceLoading) {
    WriteFile(mainPath(), R"({"IAMToken": "old", "Region": "us-south", "SDKVersion": "0.3.0"})");
    auto repo = open();
    // This getter loads the file, so the store now holds us-south in memory.
    EXPECT_EQ(repo->IAMToken(), "old");

    // The host changes the file while the plugin runs.
    WriteFile(mainPath(), R"({"IAMToken": "old", "Region": "eu-de", "HostOnly": 1, "SDKVersion": "0.3.0"})");
    // The save reads the file again and changes only the token key. Had it written the loaded
    // record, Region would go back to us-south and HostOnly would be lost.
    repo->SetIAMToken("Bearer new");
    auto file = parse(ReadFile(mainPath()));
    EXPECT_EQ(file["Region"], "eu-de");
    EXPECT_EQ(file["HostOnly"], 1);
    EXPECT_EQ(file["IAMToken"], "Bearer new");

    // A file that no longer decodes is rewritten from what was held in memory.
    WriteFile(mainPath(), "{\"IAMToken\": ");
    // The region written here is eu-de, not the us-south first loaded, because the token save
    // before took over what it read from the file. This rewrite needs a good earlier load: a file
    // already broken at the first load is left as it is.
    repo->SetIAMRefreshToken("refresh");
    file = parse(ReadFile(mainPath()));
    EXPECT_EQ(file["Region"], "eu-de");
    EXPECT_EQ(file["IAMToken"], "Bearer new");
    EXPECT_EQ(file["IAMRefreshToken"], "refresh");
    EXPECT_TRUE(errors.empty());
}

TEST_F(CoreConfigTest, WholeRecordSaveDropsUnknownKeysAndStampsTheVersion) {
    WriteFile(mainPath(), R"({"Extra": "gone", "SDKVersion": "0.1.0", "Locale": "ja_JP", "IAMToken": "t",
        "LoginAt": "2020-05-06T07:08:09.25-03:00"})");
    auto repo = open();
    // Not a token setter, so the store writes just the fields it knows, and Extra goes.
    repo->SetCloudName("nuvra");
    auto text = ReadFile(mainPath());
    // An ordered parse keeps the file's key order, which the check of the first key needs; the
    // plain json type sorts its keys.
    auto file = nlohmann::ordered_json::parse(text);
    EXPECT_FALSE(file.contains("Extra"));
    EXPECT_EQ(file["SDKVersion"], "0.3.0");
    EXPECT_EQ(file["Locale"], "ja_JP");
    // The offset and the fraction come back as they were written, not turned into UTC.
    EXPECT_EQ(file["LoginAt"], "2020-05-06T07:08:09.25-03:00");
    EXPECT_EQ(file.begin().key(), "APIEndpoint");
    EXPECT_EQ(repo->SDKVersion(), "0.3.0");

    // A token save right after keeps every field in the file's own form.
    repo->SetIAMToken("Bearer t2");
    auto reread = open();
    EXPECT_EQ(reread->IAMToken(), "Bearer t2");
    EXPECT_EQ(reread->LoginAt(), types::Time::ParseRFC3339("2020-05-06T07:08:09.25-03:00").value());
    EXPECT_EQ(reread->CloudName(), "nuvra");
    // The same number of members as the full empty record, so the merging save dropped none.
    EXPECT_EQ(parse(ReadFile(mainPath())).size(), parse(kEmptyMainFile).size());
    EXPECT_TRUE(errors.empty());
}

TEST_F(CoreConfigTest, TokenSaveRightAfterCreationWritesTheWholeRecord) {
    auto repo = open();
    // The first operation is itself a token save, so loading and creating the file happen inside
    // it.
    repo->CFConfig().SetUAAToken("bearer fresh");
    auto file = nlohmann::ordered_json::parse(ReadFile(cfPath()));
    // ConfigVersion in first place shows the record's own order; a merging save would have sorted
    // the keys.
    EXPECT_EQ(file.begin().key(), "ConfigVersion");
    EXPECT_EQ(file["ConfigVersion"], 3);
    EXPECT_EQ(file["AccessToken"], "bearer fresh");
    EXPECT_EQ(file["UAAOAuthClient"], "cf");
    EXPECT_EQ(file.size(), 24u);
    EXPECT_EQ(open()->CFConfig().UAAToken(), "bearer fresh");
}

TEST_F(CoreConfigTest, PluginRepositories) {
    WriteFile(mainPath(), R"({"PluginRepos": [{"Name": "My-Repo", "URL": "u1"}, {"Name": "\u00c9cole", "URL": "u2"}],
        "Extra": 1})");
    auto repo = open();
    EXPECT_EQ(repo->PluginRepo("my-repo").value().URL, "u1");
    // The file has a capital E acute and the lookup a small one, with the other letters in the
    // opposite case too, so matching takes folding beyond ASCII.
    EXPECT_EQ(repo->PluginRepo("\u00e9COLE").value().URL, "u2");
    EXPECT_FALSE(repo->PluginRepo("other").has_value());

    const auto before = ReadFile(mainPath());
    // Removing an unknown name still does a whole-record save, which is why Extra disappears while
    // both repositories stay.
    repo->UnsetPluginRepo("no-such-repo");
    const auto rewritten = ReadFile(mainPath());
    EXPECT_NE(rewritten, before) << "the file is rewritten even when nothing matched";
    EXPECT_FALSE(parse(rewritten).contains("Extra"));
    EXPECT_EQ(parse(rewritten)["PluginRepos"].size(), 2u);

    repo->UnsetPluginRepo("MY-REPO");
    repo->UnsetPluginRepo("\u00c9COLE");
    // An emptied list is saved as [], while a list that was never set is saved as null, as in the
    // default record.
    EXPECT_EQ(parse(ReadFile(mainPath()))["PluginRepos"], nlohmann::json::array());
    repo->SetPluginRepo({"New", "u3"});
    EXPECT_EQ(repo->PluginRepos().size(), 1u);
}

TEST_F(CoreConfigTest, LoginStateAcrossBothFiles) {
    // The token belongs to a service ID and its email claim is present but empty, which brings in
    // the fallback to the other file's token.
    const std::string iam = Token(R"({"email": "", "sub": "svc-1", "sub_type": "ServiceId", "iam_id": "iam-1",
        "account": {"ims": "ims-9"}})");
    // Region and RegionID are separate members in the file but one Region value in the store. The
    // resource group has a GUID and no Name, so it does not count as targeted.
    WriteFile(mainPath(), nlohmann::json{{"IAMToken", iam}, {"CFEETargeted", true}, {"Region", "us-south"},
                                         {"RegionID", "r-1"}, {"Account", {{"GUID", "a"}}},
                                         {"ResourceGroup", {{"GUID", "g"}}}}
                              .dump());
    WriteFile(cfPath(), nlohmann::json{{"ConfigVersion", 3}, {"Target", "https://api"}, {"APIVersion", "3"},
                                       {"AccessToken", Token(R"({"email": "cf@example.com", "user_id": "u"})")}}
                            .dump());
    auto repo = open();
    EXPECT_TRUE(repo->IsLoggedIn());
    EXPECT_TRUE(repo->IsLoggedInWithServiceID());
    EXPECT_EQ(repo->UserEmail(), "cf@example.com");  // IAM email empty: the Cloud Foundry one
    EXPECT_EQ(repo->UserDisplayText(), "svc-1");
    EXPECT_EQ(repo->IAMID(), "iam-1");
    EXPECT_EQ(repo->IMSAccountID(), "ims-9");
    EXPECT_EQ(repo->CurrentRegion(), (models::Region{"r-1", "us-south"}));
    EXPECT_TRUE(repo->HasTargetedAccount());
    EXPECT_FALSE(repo->HasTargetedResourceGroup());  // needs GUID and Name
    EXPECT_TRUE(repo->HasTargetedCFEE());
    // The same target does not count as the public one while CFEE is targeted.
    EXPECT_FALSE(repo->HasTargetedPublicCF());
    EXPECT_EQ(repo->CFConfig().UserGUID(), "u");

    // One call reaches both files: the endpoints in the Cloud Foundry file go empty, and the main
    // file loses its region and the CFEE flag.
    repo->UnsetAPI();
    EXPECT_FALSE(repo->HasTargetedCF());
    EXPECT_FALSE(repo->HasTargetedRegion());
    EXPECT_EQ(parse(ReadFile(mainPath()))["CFEETargeted"], false);
    EXPECT_EQ(parse(ReadFile(cfPath()))["Target"], "");

    // The tokens of both files have to go, since either one alone counts as logged in.
    repo->ClearSession();
    EXPECT_FALSE(repo->IsLoggedIn());
    EXPECT_EQ(parse(ReadFile(cfPath()))["AccessToken"], "");
    EXPECT_EQ(parse(ReadFile(mainPath()))["Account"]["GUID"], "");

    repo->SetTrace("/tmp/trace.log");
    EXPECT_EQ(parse(ReadFile(mainPath()))["Trace"], "/tmp/trace.log");
    EXPECT_EQ(parse(ReadFile(cfPath()))["Trace"], "/tmp/trace.log");
    EXPECT_TRUE(errors.empty());
}

TEST_F(CoreConfigTest, BrokenTokensGiveEmptyClaimsButStillLogIn) {
    // Login asks only whether a token is present; the claims are decoded separately and come back
    // empty when that fails. This token has no dots to split at, and the one below has padding
    // signs in its middle part, which the JWT form leaves out.
    WriteFile(cfPath(), R"({"ConfigVersion": 3, "AccessToken": "bearer no-dots-here"})");
    WriteFile(mainPath(), R"({"IAMToken": "Bearer a.eyJlbWFpbCI6ImFAYiJ9==.c"})");
    auto repo = open();
    EXPECT_TRUE(repo->CFConfig().IsLoggedIn());
    EXPECT_EQ(repo->CFConfig().UserEmail(), "");
    EXPECT_TRUE(repo->IsLoggedIn());
    EXPECT_EQ(repo->UserEmail(), "");
}

TEST_F(CoreConfigTest, EachFileIsLoadedOnceAndReadErrorsGoToTheHandler) {
    std::filesystem::create_directory(tmp.file("config.json"));  // cannot be read as a file
    auto repo = open();
    // Two getters but one error: the failed load counts as the one load, and the second getter
    // answers without trying again.
    EXPECT_EQ(repo->Locale(), "");
    EXPECT_EQ(repo->Trace(), "");
    ASSERT_EQ(errors.size(), 1u) << "loaded once, even when loading failed";
    EXPECT_EQ(errors[0], "read " + mainPath() + ": is a directory");

    // The Cloud Foundry file has not been touched yet, so it can still be written here and be
    // found by its first getter.
    WriteFile(cfPath(), R"({"ConfigVersion": 3, "Target": "one"})");
    EXPECT_EQ(repo->CFConfig().APIEndpoint(), "one");
    WriteFile(cfPath(), R"({"ConfigVersion": 3, "Target": "two"})");
    EXPECT_EQ(repo->CFConfig().APIEndpoint(), "one") << "never re-read";
}

TEST_F(CoreConfigTest, AccessDeniedReachesTheHandlerAndLeavesTheFile) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX by nature: permission bits (Windows denies through access lists)";
#else
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode; covered end to end as another user";
    WriteFile(mainPath(), R"({"Locale": "fr_FR"})");
    ::chmod(mainPath().c_str(), 0);
    auto repo = open();
    // The load fails at the open, so the getter gives the default and not fr_FR.
    EXPECT_EQ(repo->Locale(), "");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "open " + mainPath() + ": permission denied");
    ::chmod(mainPath().c_str(), 0600);
    // The mode is restored just before, or this read by the test itself would be denied as well.
    EXPECT_EQ(ReadFile(mainPath()), R"({"Locale": "fr_FR"})");
#endif
}

TEST_F(CoreConfigTest, UndecodableFileAnswersWhatDidDecodeWithoutReporting) {
    // HTTPTimeout is text where a number belongs. That field keeps its default of 0, while the
    // members before and after it still decode.
    const std::string text = R"({"Locale": "de_DE", "HTTPTimeout": "30", "Trace": "true"})";
    WriteFile(mainPath(), text);
    auto repo = open();
    EXPECT_EQ(repo->Locale(), "de_DE");
    EXPECT_EQ(repo->HTTPTimeout(), 0);
    EXPECT_EQ(repo->Trace(), "true");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ReadFile(mainPath()), text);

    repo->SetLocale("fr_FR");  // a whole-record save would lose "30": refused
    // Fatal, because errors[0] is read next and has to exist.
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("the file was left unchanged"), std::string::npos) << errors[0];
    EXPECT_EQ(ReadFile(mainPath()), text);
    EXPECT_EQ(repo->Locale(), "fr_FR") << "the change stays in memory";
}

TEST_F(CoreConfigTest, StoresCanBeSharedBetweenThreads) {
    WriteFile(cfPath(), R"({"ConfigVersion": 3, "AccessToken": "bearer 0", "Extra": true})");
    // Nothing is loaded before the threads start, so they compete for the first load too.
    auto repo = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&repo, t] {
            for (int i = 0; i < 25; ++i) {
                // Every saved value is different: thread 2 in round 7 writes "bearer 207". If the
                // file ended with one thread's save and memory with another's, the comparison
                // after the join would show it.
                repo->CFConfig().SetUAAToken("bearer " + std::to_string(t * 100 + i));
                (void)repo->CFConfig().UAAToken();
                (void)repo->IsLoggedIn();
            }
        });
    }
    for (auto& th : threads) th.join();
    auto file = parse(ReadFile(cfPath()));
    EXPECT_EQ(file["AccessToken"], repo->CFConfig().UAAToken()) << "the last save and memory agree";
    // Each of the 100 saves merges into the file, so one that worked from a half-written file
    // could lose this member.
    EXPECT_EQ(file["Extra"], true);
    EXPECT_TRUE(errors.empty());
}

// Broken files never crash the store and never lose what they held: a file that is
// not a JSON object stays byte for byte, and one that is keeps every member except
// the token keys that were set.
TEST_F(CoreConfigTest, BrokenFilesAreNeverShrunk) {
    // Holds 5000 nested lists, which would cost a decoder that calls itself for each level as many
    // stack frames.
    const std::string deep = "{\"ConfigVersion\": 3, \"X\": " + std::string(5000, '[') + std::string(5000, ']') + "}";
    // Joined from pieces because a literal converted from a C string ends at its first zero byte.
    // JSON forbids raw control characters inside a string, so this text does not parse.
    const std::string nul = std::string("{\"ConfigVersion\": 3, \"Target\": \"a") + '\0' + "b\"}";
    // cfFile picks the file that gets the content; the other one is missing when the store opens.
    struct Case {
        bool cfFile;
        std::string content;
    };
    const Case cases[] = {
        {true, "{"},
        {true, "{\"ConfigVersion\": 3, \"Target\": \"x\""},
        {true, "{\"ConfigVersion\": 3,}"},
        {true, "[1, 2]"},
        {true, "null"},
        {true, "\"text\""},
        {true, "  \n"},
        {true, "{\"ConfigVersion\": 3, \"AccessToken\": 5, \"Target\": \"t\"}"},
        {true, "{\"ConfigVersion\": \"3\", \"Target\": \"t\"}"},
        {true, "{\"ConfigVersion\": 3, \"AsyncTimeout\": -1, \"Extra\": {\"k\": [1, 2.5]}}"},
        {true, "{\"ConfigVersion\": 3, \"AsyncTimeout\": 1e400}"},
        {true, "{\"ConfigVersion\": 3, \"AsyncTimeout\": 123456789012345678901234567890}"},
        {true, "{\"ConfigVersion\": 3, \"LoginAt\": \"yesterday\"}"},
        {true, "{\"ConfigVersion\": 3, \"SpaceFields\": []}"},
        {true, "{\"ConfigVersion\": 3, \"PluginRepos\": [1, {\"Name\": 2}]}"},
        {true, "{\"ConfigVersion\": 3, \"Locale\": \"\xff\xfe\"}"},
        {true, "{\"ConfigVersion\": 3, \"Locale\": \"\\ud800\"}"},
        {true, deep},
        {true, nul},
        {false, "{"},
        {false, "[]"},
        {false, "null"},
        {false, "{\"HTTPTimeout\": 1.5, \"Region\": \"r\", \"Unknown\": true}"},
        {false, "{\"UpdateCheckInterval\": 1e400}"},
        {false, "{\"LoginAt\": 5, \"IAMToken\": \"t\"}"},
        {false, "{\"Account\": \"a\"}"},
        {false, "{\"SSLDisabled\": \"true\"}"},
        {false, "{\"Locale\": \"\xc3\"}"},
        {false, deep},
    };
    // Members the token setters may replace, such as the AccessToken of 5 in one case. The others
    // have to come through equal.
    const std::set<std::string> tokenKeys{"AccessToken", "RefreshToken", "IAMToken", "IAMRefreshToken"};
    int caseNo = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(caseNo++) + (c.cfFile ? " (Cloud Foundry file)" : " (main file)"));
        // Each case has its own directory and error list, so it sees no files or messages of
        // another.
        ScopedTempDir dir;
        const std::string path = c.cfFile ? dir.file(".cf/config.json") : dir.file("config.json");
        WriteFile(path, c.content);
        std::vector<std::string> seen;
        auto repo = core_config::NewCoreConfigFromPath(dir.file(".cf/config.json"), dir.file("config.json"),
                                                       [&](const types::Error& e) { seen.push_back(e.message); });
        // The getters load both files before any setter runs, so the check after them covers
        // loading alone.
        auto& cf = repo->CFConfig();
        (void)repo->IsLoggedIn();
        (void)cf.HasTargetedSpace();
        (void)cf.CurrentSpace();
        (void)repo->Locale();
        (void)repo->UserEmail();
        EXPECT_TRUE(seen.empty()) << "an undecodable file is not reported at load: " << seen.front();
        // Both files get a token save and then a whole-record save, so whichever one is broken
        // meets both kinds.
        cf.SetUAAToken("bearer new");
        cf.SetUAARefreshToken("refresh");
        repo->SetIAMToken("Bearer new");
        cf.SetAPIVersion("3.0");
        repo->SetCloudName("c");
        EXPECT_FALSE(seen.empty()) << "the refused whole-record save is reported";

        const std::string after = ReadFile(path);
        // With exceptions off, text that does not parse gives a discarded value and no throw. That
        // includes 1e400, which is too large for a double.
        auto original = nlohmann::json::parse(c.content, nullptr, false);
        // Members can be merged only into an object, and in the Cloud Foundry file only when its
        // version is the number 3. The text "3" is not equal to it, so that case expects the file
        // unchanged.
        bool keepsMembers = !original.is_discarded() && original.is_object() &&
                            !(c.cfFile && original.value("ConfigVersion", nlohmann::json()) != 3);
        if (!keepsMembers) {
            EXPECT_EQ(after, c.content) << "the file is left as it is";
            continue;
        }
        auto now = nlohmann::json::parse(after, nullptr, false);
        ASSERT_TRUE(now.is_object()) << after;
        for (auto& [k, v] : original.items()) {
            if (tokenKeys.count(k)) continue;
            // Indexing adds null for a missing key, so a lost member shows up as a difference from
            // its old value.
            EXPECT_EQ(now[k], v) << "member " << k << " was lost";
        }
    }
}

}  // namespace
