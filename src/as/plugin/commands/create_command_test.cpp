// policy-create run as the host runs it: the user's answers on standard input, the
// default values served by the recording transport, a logged-in user with a
// targeted space.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/command_fixture.h"
#ifndef _WIN32
#include "testing/other_user_files.h"
#endif

namespace as::commands {
namespace {

using testsupport::CommandRun;
using testsupport::kDefaultsPath;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Each constraint reads as default, minimum, maximum and an optional unit, with "x" for a part
// that is not set: "120,60,3600,seconds" is shown as [60...3600] seconds, default 120. Memory has
// thresholds here and JVMHeapUsage has none, so both the served and the built-in thresholds get
// exercised. The second trigger entry holds a text that is no constraint, and the dialogue
// succeeds because it works from the first entry.
constexpr const char* kDefaults = R"({
  "policyTriggers": [{
    "statWindow": "120,60,3600,seconds",
    "breachDuration": "600,60,3600,seconds",
    "instanceStepCountDown": "1,1,x,instance(s)/percent",
    "instanceStepCountUp": "1,1,x,instance(s)/percent",
    "stepDownCoolDownSecs": "600,60,3600,seconds",
    "stepUpCoolDownSecs": "600,60,3600,seconds",
    "thresholds": {"Memory": {"lowerThreshold": "30,1,100,%", "upperThreshold": "80,x,100,%"}},
    "scaleInAdjustment": "changeCapacity",
    "scaleOutAdjustment": "changeCapacity"
  }, {"statWindow": "ignored"}],
  "AppType-Metric-Mapping": {"NodeJS": ["Memory", "Throughput"], "Java": ["Memory", "JVMHeapUsage"],
                             "default": ["Memory"]}
})";

// The tests do not construct the command themselves: run starts it by its name, and they look at
// the exit status, both output streams, the requests sent and the files left behind.
class CreateCommand : public testsupport::CommandTest {
protected:
    // The default-values request answers `body`, `kDefaults` unless a test says otherwise.
    void serveDefaults(std::string body = kDefaults, int status = 200) {
        answer("GET", kDefaultsPath, status, std::move(body));
    }

    // HOME is where a save answer starting with "~" goes.
    CommandRun create(const std::string& answers) {
        // Must stay alive until run has returned, because HOME is read late, when the save answer
        // is expanded.
        ScopedEnv home("HOME", userHome.path());
        return run({"policy-create"}, answers);
    }

    // Kept apart so that a file found in userHome can only have got there through "~"; paths in
    // work are given in full.
    ScopedTempDir userHome, work;
};

// Two rules (the second with percentage steps), a time zone, one recurring
// schedule and one specific date.
const std::string kAllAnswers =
    "2\n10\n"
    "0\n"
    "0\n\n\n0\n\n0\n\n\n\n\n\ny\n"
    "1\n20\n70\n1\n50\n1\n25\n120\n300\n600\n900\nn\n"
    "y\n+08:00\n15\n"
    "y\n08:00\n20:00\n3\n6\n1, 3 ,5\nn\n"
    "y\n2020-02-29\n9:00\n2020-03-01\n18:30\n4\n8\nn\n";

// What kAllAnswers must produce, compared byte for byte, tabs included and without a final line
// feed. Empty answers became the served defaults, such as 120 and 600 in the first rule. In the
// second rule, metric 1 is JVMHeapUsage and adjustment kind 1 is changePercentage, with steps of
// 50 and 25. The application type is asked once and serves both rules. The days typed as "1, 3 ,5"
// are stored without blanks, as a string that itself holds a JSON array.
const std::string kAllAnswersPolicy = R"({
	"instanceMaxCount": 10,
	"instanceMinCount": 2,
	"policyTriggers": [
		{
			"breachDuration": 600,
			"instanceStepCountDown": 1,
			"instanceStepCountUp": 1,
			"lowerThreshold": 30,
			"metricType": "Memory",
			"scaleInAdjustment": "changeCapacity",
			"scaleOutAdjustment": "changeCapacity",
			"statWindow": 120,
			"stepDownCoolDownSecs": 600,
			"stepUpCoolDownSecs": 600,
			"upperThreshold": 80
		},
		{
			"breachDuration": 300,
			"instanceStepCountDown": 50,
			"instanceStepCountUp": 25,
			"lowerThreshold": 20,
			"metricType": "JVMHeapUsage",
			"scaleInAdjustment": "changePercentage",
			"scaleOutAdjustment": "changePercentage",
			"statWindow": 120,
			"stepDownCoolDownSecs": 600,
			"stepUpCoolDownSecs": 900,
			"upperThreshold": 70
		}
	],
	"schedules": {
		"timezone": "(GMT +08:00) Asia/Shanghai",
		"recurringSchedule": [
			{
				"type": "RECURRING",
				"minInstCount": 3,
				"maxInstCount": 6,
				"repeatOn": "[\"1\",\"3\",\"5\"]",
				"startTime": "08:00",
				"endTime": "20:00",
				"timeZone": ""
			}
		],
		"specificDate": [
			{
				"type": "SPECIFICDATE",
				"minInstCount": 4,
				"maxInstCount": 8,
				"startDate": "2020-02-29",
				"startTime": "9:00",
				"endDate": "2020-03-01",
				"endTime": "18:30",
				"timeZone": ""
			}
		]
	}
})";

// Positions of `needles` in `text`, each searched after the previous one.
void expectInOrder(const std::string& text, const std::vector<std::string>& needles) {
    std::size_t at = 0;
    for (const auto& n : needles) {
        auto found = text.find(n, at);
        // A fatal assertion in a helper leaves the helper only; the calling test goes on with its
        // next statement.
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << n << "\n--- transcript ---\n" << text;
        // Moves past the whole match, so two needles cannot share characters and a repeated needle
        // has to occur twice.
        at = found + n.size();
    }
}

// Runs the longest path through the dialogue and checks its results from all sides: the file's
// bytes and mode, the transcript, and the single request behind it.
TEST_F(CreateCommand, FullDialogueWritesExactlyTheExpectedFile) {
    serveDefaults();
    const std::string path = work.file("policy.json");
    auto r = create(kAllAnswers + path + "\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(path), kAllAnswersPolicy);
    EXPECT_EQ(r.err, "");
    // With a position of 0, rfind can match at the very start only, which makes this a starts-with
    // check. The upper threshold is offered from 31 because the lower one has just been set to 30
    // by default.
    EXPECT_EQ(r.out.rfind("Creating a policy file from a series of Q&A...\n"
                          "Default minimum instance Count(>=1)> 2\n"
                          "Allowable maximum instance count(>=1)> 10\n"
                          "Creating policy triggers...\n"
                          "\nPlease specify your application runtime:\n"
                          "[0] TRELLIS FOR JAVA\n[1] SDK FOR NODE.JS \n[2] Other Application\n"
                          "Choose one of the application types above:> 0\n"
                          "\nPlease select a metric type:\n[0] Memory\n[1] JVMHeapUsage\n"
                          "Choose one of the metric types above:> 0\n"
                          "Lower threshold to trigger scaling in([1...100]%, default: 30%)> \n"
                          "Upper threshold to trigger scaling out([31...100]%, default: 80%)> \n",
                          0),
              0u)
        << r.out;
    // The largest step is one less than the maximum count, so 10 gives [1...9]. Likewise a lower
    // threshold of 20 makes the upper range start at 21. The percentage questions carry no
    // default, since the served default of 1 is offered for instance steps.
    expectInOrder(r.out, {"Number of instance to reduce per scaling in([1...9] instance(s), default: 1 instance(s))> \n",
                          "Statistic window in seconds([60...3600] seconds, default: 120 seconds)> \n",
                          // The second rule's metric has no thresholds of its own: the built-in ones apply.
                          "Lower threshold to trigger scaling in([1...100], default: 30)> 20\n",
                          "Upper threshold to trigger scaling out([21...100], default: 80)> 70\n",
                          "Number of instance percentage to reduce per scaling in([1...100] percent)> 50\n",
                          "Number of instance percentage to increase per scaling out(>=1 percent)> 25\n",
                          "Select the timezone> 15\n",
                          "Repeat on days of the week(e.g. '1,3,4')> 1, 3 ,5\n"});
    // The transcript stops at the echoed path, so a policy that was saved is not printed as well.
    EXPECT_THAT(r.out, EndsWith("Policy is created successfully.\n"
                                "Save the policy file (or empty to print to console)> " +
                                path + "\n"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask can be read through umask only by setting it, so it is set to 0 and put back at
    // once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The file is new, so it gets the requested 0666 less the mask: with a mask of 022 that is
    // 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    // One request, for the default values: no application is looked up.
    auto requests = transport->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].url, std::string("https://ScalingAPI.example.test") + kDefaultsPath);
    EXPECT_EQ(requests[0].Field("Authorization"), "bearer access-1");
}

// The first line feed after the prompt echoes the empty answer; the next two come from
// printPolicy, ahead of the JSON.
TEST_F(CreateCommand, EmptySaveAnswerPrintsTwoLineFeedsAndTheJSON) {
    serveDefaults();
    auto r = create(kAllAnswers + "\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, EndsWith("Policy is created successfully.\n"
                                "Save the policy file (or empty to print to console)> \n"
                                "\n\n" +
                                kAllAnswersPolicy + "\n"));
}

TEST_F(CreateCommand, RefusedAnswersAreAskedAgainWithTheirMessages) {
    serveDefaults();
    // Each line answers one question, so a line added or dropped here shifts all the answers after
    // it. The comments at the side show which lines are refused. The last, empty line is the save
    // answer, which prints the policy for the checks at the end.
    const std::string answers =
        "0\n-2\nabc\n\n2\n1\n2\n"                 // min 0, -2, abc, empty refused; max 1 below min
        "3\n0\n"                                   // application index out of range, then Java
        "0\n0\n101\nx\n85\n"                       // lower threshold 0 / 101 / x refused, 85
        "80\n86\n"                                 // upper: default dropped, 80 below 86
        "0\n\n0\n\n\n\n\n\nn\n"                    // capacity steps, timings by default
        "y\n5:75\n15:00\n5:5\n0530\n-3:30\n-0:00\n37\n"  // offsets; -0:00 is +00:00, 37 = Zulu
        "n\nn\n"                                   // neither schedule kind: asked again
        "y\n10:00\n10:00\n9:59\n10:01\n1\n1\n8\n1;2\n1, 3 ,5\nn\n"
        "y\n2019-02-29\n2020-02-29\n10:00\n2020-02-28\n2020-02-29\n10:00\n10:30\n1\n1\nn\n"
        "\n";
    auto r = create(answers);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string positive = "Incorrect input. The count must be a positive integer. Please try again.\n";
    // Most needles join a refused answer to its message, and some also to the question that
    // follows, which shows that the same question comes back. The edges are tested closely. With a
    // start time of 10:00, both 10:00 and 9:59 are refused as the end and 10:01 is accepted.
    // 2019-02-29 is refused because 2019 is no leap year, while 2020-02-29 exists. Start and end
    // date may be equal, but then the end time has to be later, so 10:00 is refused and 10:30
    // accepted.
    expectInOrder(
        r.out,
        {"Default minimum instance Count(>=1)> 0\n" + positive, "> -2\n" + positive, "> abc\n" + positive,
         "> \n" + positive,
         "Allowable maximum instance count(>=1)> 1\nIncorrect input. Maximum instance count should be larger than or "
         "equal to minimum instance count. Please try again.\n",
         "Choose one of the application types above:> 3\n"
         "Incorrect input. The index must be between 0 and 2. Please try again.\n"
         "\nPlease specify your application runtime:\n[0] TRELLIS FOR JAVA\n",
         "Lower threshold to trigger scaling in([1...100]%, default: 30%)> 0\n"
         "Incorrect input. The input must be larger than or equal to 1%. Please try again.\n",
         "> 101\nIncorrect input. The input must be smaller than or equal to 100%. Please try again.\n",
         "> x\nIncorrect input. The input must be an integer. Please try again.\n",
         "Upper threshold to trigger scaling out([86...100]%)> 80\n"
         "Incorrect input. The input must be larger than or equal to 86%. Please try again.\n",
         "> 5:75\nInvalid offset in minutes. The value should be between [0, 59].\n",
         "> 15:00\nInvalid offset in hours. The value should be between [-12, 14].\n",
         "> 5:5\nIncorrect input.\n", "> 0530\nIncorrect input.\n",
         "> -3:30\nCannot find corresponding timezones. Please try again.\n",
         "> -0:00\nIndex   Time Zone   \n0       (GMT +00:00) Africa/Abidjan   \n",
         "Do you want to add a specific date?(y/n, default: n)> n\n"
         "Incorrect input. Please specify at least one recurring schedule or one specific date.\n"
         "Do you want to add a recurring schedule?(y/n, default: n)> y\n",
         "End time('hh:mm')> 10:00\nIncorrect input. End time should be after start time. Please try again.\n",
         "End time('hh:mm')> 9:59\nIncorrect input. End time should be after start time. Please try again.\n",
         "> 8\nInvalid input. The expected format is '1,3,4...' with maximum 7 single digits each of which is within "
         "the range [1-7] and separated by comma.\n",
         "> 1;2\nInvalid input. The expected format",
         "Start date('YYYY-MM-DD')> 2019-02-29\nInvalid input. Expected format is 'YYYY-MM-DD'.\n",
         "Start date('YYYY-MM-DD')> 2020-02-29\n",
         "End date('YYYY-MM-DD')> 2020-02-28\n"
         "Incorrect input. End date cannot be earlier than start date. Please try again.\n",
         "End time('hh:mm')> 10:00\n"
         "Incocrrect input. Start date time should be earlier than end date time. Please try again.\n"
         "End time('hh:mm')> 10:30\n"});
    // Three line feeds stand before the printed policy: the echoed empty answer and the two from
    // printPolicy. Adding 3 makes the text start at the brace, so the checks below cannot be met
    // by the questions above it.
    auto json = r.out.substr(r.out.find("\n\n\n{") + 3);
    // The accepted values must have replaced the refused ones: 85 after 0, 101 and x, and 86 after
    // 80. The needles follow the order of the printed keys, which puts the maximum count ahead of
    // the minimum.
    expectInOrder(json, {"\"instanceMaxCount\": 2,", "\"instanceMinCount\": 2,", "\"lowerThreshold\": 85,",
                         "\"upperThreshold\": 86", "\"timezone\": \"(GMT +00:00) Zulu\"",
                         "\"repeatOn\": \"[\\\"1\\\",\\\"3\\\",\\\"5\\\"]\"", "\"startTime\": \"10:00\"",
                         "\"endTime\": \"10:01\"", "\"startDate\": \"2020-02-29\"", "\"endDate\": \"2020-02-29\""});
}

TEST_F(CreateCommand, SaveAnswerWithATildeGoesToTheHomeDirectory) {
    serveDefaults();
    // The blanks and the tab around the path show that the answer is trimmed first; otherwise the
    // "~" would not be the leading character and would not be expanded.
    auto r = create(kAllAnswers + "  ~/policy.json \t\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(userHome.file("policy.json")), kAllAnswersPolicy);
}

// Every constraint form the service may send, as the user sees it, with the
// questions the service's empty adjustment kinds leave out.
TEST_F(CreateCommand, ConstraintTextsShapeTheQuestionsAndTheirDefaults) {
    // Covers a missing minimum ("80,x,100,%"), a missing unit ("30,1,100") and nothing set at all
    // ("x,x,x"). There are no thresholds, so the built-in 30 and 80 apply. With empty adjustment
    // kinds, the user is not asked to choose between instances and percentage.
    serveDefaults(R"({"policyTriggers": [{
        "statWindow": "80,x,100,%", "breachDuration": "30,1,100",
        "instanceStepCountDown": "1,1,x,instance(s)/percent", "instanceStepCountUp": "1,1,x,instance(s)/percent",
        "stepDownCoolDownSecs": "120,60,3600,seconds", "stepUpCoolDownSecs": "x,x,x",
        "scaleInAdjustment": "", "scaleOutAdjustment": ""}],
      "AppType-Metric-Mapping": {"default": ["Memory"]}})");
    // After the two counts, the type and the metric, empty lines take both thresholds and the
    // first step by default, and 4 is the second step. The breach duration 0 and the cooldown 59
    // are refused, and the empty line after each takes the default, 30 and 120. The last cooldown
    // has no default, so its empty line is refused and 7 is needed.
    auto r = create("1\n5\n0\n0\n\n\n\n4\n\n0\n\n59\n\n\n7\nn\nn\n\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string integer = "Incorrect input. The input must be an integer. Please try again.\n";
    expectInOrder(r.out, {"[0] Other Application\nChoose one of the application types above:> 0\n",
                          "Lower threshold to trigger scaling in([1...100], default: 30)> \n",
                          "Upper threshold to trigger scaling out([31...100], default: 80)> \n",
                          "Number of instance to reduce per scaling in([1...4] instance(s), default: 1 instance(s))> \n",
                          "Number of instance to increase per scaling out([1...4] instance(s), default: 1 instance(s))> 4\n",
                          "Statistic window in seconds(<=100%, default: 80%)> \n",
                          "Breach duration in seconds([1...100], default: 30)> 0\n"
                          "Incorrect input. The input must be larger than or equal to 1. Please try again.\n",
                          "Cooldown period in seconds for scaling in([60...3600] seconds, default: 120 seconds)> 59\n"
                          "Incorrect input. The input must be larger than or equal to 60 seconds. Please try again.\n",
                          "Cooldown period in seconds for scaling out> \n" + integer +
                              "Cooldown period in seconds for scaling out> 7\n"});
    EXPECT_THAT(r.out, Not(HasSubstr("adjustment")));
    // Compared as one block to show that the adjustment keys are left out altogether, not written
    // with empty values, and that declining schedules leaves no "schedules" key.
    EXPECT_THAT(r.out, EndsWith("\n\n\n{\n\t\"instanceMaxCount\": 5,\n\t\"instanceMinCount\": 1,\n"
                                "\t\"policyTriggers\": [\n\t\t{\n"
                                "\t\t\t\"breachDuration\": 30,\n"
                                "\t\t\t\"instanceStepCountDown\": 1,\n"
                                "\t\t\t\"instanceStepCountUp\": 4,\n"
                                "\t\t\t\"lowerThreshold\": 30,\n"
                                "\t\t\t\"metricType\": \"Memory\",\n"
                                "\t\t\t\"statWindow\": 80,\n"
                                "\t\t\t\"stepDownCoolDownSecs\": 120,\n"
                                "\t\t\t\"stepUpCoolDownSecs\": 7,\n"
                                "\t\t\t\"upperThreshold\": 80\n"
                                "\t\t}\n\t]\n}\n"));
}

TEST_F(CreateCommand, MaximumOfOneAsksNoStepAndALowerThresholdOfTheTopPinsTheUpper) {
    serveDefaults();
    // The first empty line, after the lower threshold of 100, is refused as the upper threshold:
    // the default of 80 lies below the range and is not offered. The lower threshold plus one
    // would be 101, so the range is held at the top value, [100...100].
    auto r = create("1\n1\n0\n1\n100\n\n100\n0\n0\n\n\n\n\nn\nn\n\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // A maximum of 1 leaves a largest step of 0, so there is nothing to ask; both steps are still
    // written, as 1.
    EXPECT_THAT(r.out, Not(HasSubstr("Number of instance")));
    EXPECT_THAT(r.out, HasSubstr("Upper threshold to trigger scaling out([100...100])> \n"
                                 "Incorrect input. The input must be an integer. Please try again.\n"
                                 "Upper threshold to trigger scaling out([100...100])> 100\n"));
    EXPECT_THAT(r.out, HasSubstr("\"instanceStepCountDown\": 1,\n\t\t\t\"instanceStepCountUp\": 1,"));
    // Index 1 in the metric list of Java, the application type at index 0.
    EXPECT_THAT(r.out, HasSubstr("\"metricType\": \"JVMHeapUsage\""));
    EXPECT_THAT(r.out, Not(HasSubstr("\"schedules\"")));
}

// These failures come before any attempt to save, so neither a file nor a printed policy may
// follow. The rows with "maybe" still supply the save path, so a dialogue that wrongly carried on
// could leave a file to be found.
TEST_F(CreateCommand, FailuresEndTheCommandAndSaveNothing) {
    serveDefaults();
    const std::string saved = work.file("p.json");
    struct Case {
        std::string name;
        std::string answers;
        std::string error;  // the whole FAILED block
        // True where the failure comes at the save question, which is asked after the success line
        // has been printed.
        bool afterSuccessLine;
    } cases[] = {
        {"maybe at the rule question", "2\n3\n0\n0\n\n\n0\n\n0\n\n\n\n\n\nmaybe\n" + saved + "\n",
         "input must be 'y', 'n', 'yes' or 'no'", false},
        {"maybe at the schedules question", "2\n3\n0\n0\n\n\n0\n\n0\n\n\n\n\n\nn\nmaybe\n" + saved + "\n",
         "input must be 'y', 'n', 'yes' or 'no'", false},
        {"end of input mid-rule", "2\n3\n0\n0\n\n", "Could not read from input: EOF", false},
        {"end of input at the save question", kAllAnswers, "Could not read from input: EOF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = create(c.answers);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, "FAILED\n" + c.error + "\n\n");
        EXPECT_EQ(r.out.find("Policy is created successfully.") != std::string::npos, c.afterSuccessLine) << r.out;
        // Holds for the end of input at the save question too: the policy is encoded by then, but
        // it is kept for printing only when a given path fails.
        EXPECT_THAT(r.out, Not(HasSubstr("\"instanceMinCount\"")));
        EXPECT_FALSE(std::ifstream(saved).good());
    }
}

// A save that fails comes after fifteen or more answers: the error and status
// stay, and the policy follows on standard output, printed as an empty save
// answer prints it, so that nothing the user typed is lost.
TEST_F(CreateCommand, AFailedSaveKeepsTheErrorAndPrintsThePolicy) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX by nature: /dev/full, permission bits, links given to another user";
#else
    serveDefaults();
    // The rows fail at different steps. "~someone" is refused while the path is expanded, before
    // any open. The missing directory and the existing one fail on opening. /dev/full opens and
    // then fails in the write; as it existed before, the clean-up opens it again to empty it and
    // does not remove it.
    struct Case {
        std::string name;
        std::string path;
        std::string error;
    } cases[] = {
        {"missing directory", work.file("missing/p.json"),
         "open " + work.file("missing/p.json") + ": No such file or directory"},
        {"a directory", work.path(), "open " + work.path() + ": Is a directory"},
        // Opens, then refuses every byte.
        {"a device that is full", "/dev/full", "write /dev/full: No space left on device"},
        {"another user's home", "~someone/p.json", "cannot expand user-specific home dir"},
    };
    // Copied into a vector because the rows added below depend on what the user running the test
    // may do.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Permission bits do not stop root, so this row runs only where they bind.
    const std::string locked = work.file("locked");
    ::mkdir(locked.c_str(), 0500);
    // Asks the system instead of checking for root: access reports success wherever the 0500 mode
    // does not hold the process back, and there the save would succeed.
    if (::access(locked.c_str(), W_OK) != 0) {
        all.push_back({"a directory without write permission", locked + "/p.json",
                       "open " + locked + "/p.json: Permission denied"});
    }
    // A link another user planted in a folder anyone may write, to a file of this user.
    testsupport::OtherUserFiles others;
    const std::string planted = others.shared + "/p.json";
    // Giving a link to another user takes rights that an ordinary account usually lacks, so this
    // row is left out where they are missing.
    if (testsupport::OtherUserFiles::CanGiveAway()) {
        testsupport::OtherUserFiles::Link(planted, others.myFile, testsupport::OtherUserFiles::kOther);
        // The expected text has no "open" prefix, because a refusal is reported in its own words
        // and not through an error number.
        all.push_back({"another user's link in a shared folder", planted,
                       "refusing to write to " + planted +
                           ": it is a symbolic link of another user in a directory that other users can write"});
    }
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        auto r = create(kAllAnswers + c.path + "\n");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, "FAILED\n" + c.error + "\n\n");
        // The policy appears on standard output after the echoed path, with the same line feeds as
        // for an empty save answer, while standard error holds the failure alone.
        EXPECT_THAT(r.out, EndsWith("Policy is created successfully.\n"
                                    "Save the policy file (or empty to print to console)> " +
                                    c.path + "\n\n\n" + kAllAnswersPolicy + "\n"));
    }
    // The missing directory must not be created on the way, and the locked one must stay empty.
    EXPECT_FALSE(std::ifstream(work.file("missing/p.json")).good());
    EXPECT_FALSE(std::ifstream(locked + "/p.json").good());
    // Writing through the planted link would have replaced this text, since an existing file is
    // opened with O_TRUNC.
    EXPECT_EQ(ReadFile(others.myFile), "my file");
#endif
}

TEST_F(CreateCommand, DefaultValuesTheDialogueCannotUseEndItWithAClearError) {
    // In the row with an empty list, "Go" sorts ahead of "default" and is index 0; its empty list
    // is an error even though "default" has a metric. In the row with blanks, "30, 1, 100" is
    // rejected, so constraints are read more strictly than the days a user types.
    struct Case {
        std::string name;
        std::string defaults;
        std::string answers;
        std::string error;
        // Rows that leave this out are served with success; the last one sets 500 to check that
        // the service's own message reaches the user.
        int status = 200;
    } cases[] = {
        {"no constraint entry", R"({"policyTriggers": [], "AppType-Metric-Mapping": {"default": ["Memory"]}})",
         "1\n2\n0\n0\n", "Invalid default values from server side: \"policyTriggers\" holds no value constraints."},
        {"constraints left out", R"({"AppType-Metric-Mapping": {"default": ["Memory"]}})", "1\n2\n",
         "Invalid default values from server side: \"policyTriggers\" holds no value constraints."},
        {"empty metric list",
         R"({"policyTriggers": [{"statWindow": "x,x,x"}], "AppType-Metric-Mapping": {"Go": [], "default": ["Memory"]}})",
         "1\n2\n0\n0\n",
         "Invalid default values from server side: \"AppType-Metric-Mapping\" has an empty metric list for "
         "application type \"Go\"."},
        {"blank in a constraint", R"({"policyTriggers": [{"thresholds": {"Memory": {"lowerThreshold": "30, 1, 100",
           "upperThreshold": "80,x,100"}}}], "AppType-Metric-Mapping": {"default": ["Memory"]}})",
         "1\n2\n0\n0\n", "Invalid lower threshold value from server side."},
        {"service error", R"({"error": "no defaults here"})", "1\n2\n", "no defaults here", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveDefaults(c.defaults, c.status);
        // The answers of the last row end after the two counts, yet the error is the service's and
        // not an end of input. The default values are therefore requested before a third answer is
        // read.
        auto r = create(c.answers);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.err, "FAILED\n" + c.error + "\n\n") << r.out;
        EXPECT_THAT(r.out, Not(HasSubstr("Policy is created successfully.")));
    }
}

}  // namespace
}  // namespace as::commands
