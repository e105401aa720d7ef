// The policy-create dialogue driven in-process: answers come from a string, the
// transcript (questions, echoed answers, messages) goes to a string.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "as/plugin/commands/create_dialogue.h"
#include "as/plugin/commands/timezones.h"
#include "as/plugin/i18n/i18n.h"
#include "testing/helpers.h"
#include "testing/translators.h"

namespace as::commands {
namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Constraint texts are comma-separated as default, lower bound, upper bound and unit, with "x" for
// a number that is not given. Many expected prompts below are built from these values, so changing
// one changes the transcripts.
models::DefaultValues sampleDefaults() {
    models::ValueConstraint vc;
    vc.StatWindow = "120,60,3600,seconds";
    vc.BreachDuration = "600,60,3600,seconds";
    vc.InstanceStepCountDown = "1,1,x,instance(s)/percent";
    vc.InstanceStepCountUp = "1,1,x,instance(s)/percent";
    vc.StepDownCoolDownSecs = "600,60,3600,seconds";
    vc.StepUpCoolDownSecs = "600,60,3600,seconds";
    // Memory is the sole metric with its own thresholds: the lower one defaults to 30 within 1 to
    // 100, the upper one to 80 with no lower bound of its own.
    vc.Thresholds = std::map<std::string, models::Threshold>{{"Memory", {"30,1,100,%", "80,x,100,%"}}};
    vc.ScaleInAdjustment = "changeCapacity";
    vc.ScaleOutAdjustment = "changeCapacity";
    models::DefaultValues d;
    d.ValueConstraints = std::vector<models::ValueConstraint>{vc};
    // The map sorts its keys by character code, capitals first, so the application types are
    // listed as Java 0, NodeJS 1 and default 2. The scripted answers depend on these positions.
    d.AppTypeMetricMapping = std::map<std::string, models::List<std::string>>{
        {"NodeJS", std::vector<std::string>{"Memory", "Throughput"}},
        {"Java", std::vector<std::string>{"Memory", "JVMHeapUsage"}},
        {"default", std::vector<std::string>{"Memory"}},
    };
    return d;
}

// One dialogue over fixed answers.
struct Session {
    // The dialogue gets a callback that captures this, so a Session has to stay at the address
    // where it was built.
    explicit Session(std::string answers, models::DefaultValues d = sampleDefaults())
        : in(std::move(answers)), defaults(std::move(d)), dialogue(ui, T, [this] { return fetch(); }) {}

    // Reads defaults when called and not at construction, so a test can still change s.defaults
    // before it starts a phase. The counter shows how often the dialogue asked for the values.
    types::Result<models::DefaultValues> fetch() {
        ++fetches;
        return defaults;
    }
    std::string transcript() const { return out.str(); }

    // Members are constructed in declaration order. The streams must precede ui, which is built
    // from them, and ui and T must precede dialogue, which is built from both.
    std::istringstream in;
    std::ostringstream out, err;
    terminal::terminalUI ui{in, out, err, terminal::Palette{}, testsupport::HostEnglish()};
    models::DefaultValues defaults;
    int fetches = 0;
    const as::i18n::Translator T = as::i18n::Init("en_US");
    createDialogue dialogue;
};

// Counts occurrences that do not overlap, since the search resumes behind each match. The searched
// text must not be empty, or the position would never advance.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// ---- constraints ----

TEST(CreateConstraint, ReadsTheFourItemsAndShowsTheMatchingSuffix) {
    // A unit word is kept with a blank in front while "%" is kept bare, so the prompt can append
    // the unit directly to a number: "120 seconds" but "80%".
    const as::i18n::Translator T = as::i18n::Init("en_US");
    struct Case {
        const char* text;
        constraint parsed;
        const char* suffix;
    } cases[] = {
        {"30,1,100", {30, 1, 100, ""}, "([1...100], default: 30)"},
        {"x,1,100", {-1, 1, 100, ""}, "([1...100])"},
        {"5,1,x", {5, 1, -1, ""}, "(>=1, default: 5)"},
        {"x,1,x", {-1, 1, -1, ""}, "(>=1)"},
        {"80,x,100,%", {80, -1, 100, "%"}, "(<=100%, default: 80%)"},
        {"x,x,100,%", {-1, -1, 100, "%"}, "(<=100%)"},
        {"7,x,x", {7, -1, -1, ""}, "(default: 7)"},
        {"x,x,x", {-1, -1, -1, ""}, ""},
        {"120,60,3600,seconds", {120, 60, 3600, " seconds"}, "([60...3600] seconds, default: 120 seconds)"},
        // -1 is "absent" wherever it comes from; items after the fourth are ignored.
        {"-1,1,-1,percent,extra", {-1, 1, -1, " percent"}, "(>=1 percent)"},
        {"+3,-5,+9", {3, -5, 9, ""}, "([-5...9], default: 3)"},
    };
    // The parsed value goes straight into the prompt function, so a case covers both directions:
    // "5,1,x" becomes {5, 1, -1} and is then shown as "(>=1, default: 5)".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = getConstraint(T, c.text);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(*parsed, c.parsed);
        EXPECT_EQ(getConstraintPrompt(T, *parsed), c.suffix);
    }
}

TEST(CreateConstraint, RefusesTextsItCannotRead) {
    // Items are read strictly: a blank before a number, an upper-case "X" and a value beyond 32
    // bits are all refused. Fewer than three items give the general message instead of naming a
    // threshold.
    const as::i18n::Translator T = as::i18n::Init("en_US");
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"30,1", "Invalid value constraints from server side."},
        {"", "Invalid value constraints from server side."},
        {"30, 1, 100", "Invalid lower threshold value from server side."},
        {"30,,100", "Invalid lower threshold value from server side."},
        {"30,1,X", "Invalid upper threshold value from server side."},
        {"30,1,99999999999", "Invalid upper threshold value from server side."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = getConstraint(T, c.text);
        ASSERT_FALSE(parsed);
        // The message names the first item that cannot be read. In "30, 1, 100" both later items
        // start with a blank, yet the lower threshold is the one reported.
        EXPECT_EQ(parsed.error().message, c.error);
    }
}

TEST(CreateIntegerInput, RepeatsUntilAnAnswerFitsTheBounds) {
    // The answers are one below the lower bound, one above the upper bound, two that are not
    // integers, and the upper bound itself, which is accepted because the bounds are inclusive.
    Session s("0\n101\nabc\n1.5\n100\n");
    auto v = s.dialogue.getIntegerInput("Lower threshold to trigger scaling in", "30,1,100");
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(*v, 100);
    // Comparing the whole transcript also pins that the question is repeated with its full suffix
    // after each refusal.
    EXPECT_EQ(s.transcript(),
              "Lower threshold to trigger scaling in([1...100], default: 30)> 0\n"
              "Incorrect input. The input must be larger than or equal to 1. Please try again.\n"
              "Lower threshold to trigger scaling in([1...100], default: 30)> 101\n"
              "Incorrect input. The input must be smaller than or equal to 100. Please try again.\n"
              "Lower threshold to trigger scaling in([1...100], default: 30)> abc\n"
              "Incorrect input. The input must be an integer. Please try again.\n"
              "Lower threshold to trigger scaling in([1...100], default: 30)> 1.5\n"
              "Incorrect input. The input must be an integer. Please try again.\n"
              "Lower threshold to trigger scaling in([1...100], default: 30)> 100\n");
}

TEST(CreateIntegerInput, EmptyAnswerTakesTheDefaultOrIsRefusedWithoutOne) {
    {
        Session s("\n");
        auto v = s.dialogue.getIntegerInput("Statistic window in seconds", "30,1,100");
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, 30);
    }
    {
        // Without a default an empty answer counts as a wrong integer and the question is
        // repeated. With no bounds either, the negative answer -7 is accepted.
        Session s("\n-7\n");
        auto v = s.dialogue.getIntegerInput("Statistic window in seconds", "x,x,x");
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, -7);
        EXPECT_EQ(s.transcript(),
                  "Statistic window in seconds> \n"
                  "Incorrect input. The input must be an integer. Please try again.\n"
                  "Statistic window in seconds> -7\n");
    }
    {
        // The bound messages carry the unit; a "%" in the text is shown as it is.
        Session s("101\n");
        auto v = s.dialogue.getIntegerInput("Upper threshold to trigger scaling out", "80,x,100,%");
        // The one scripted answer is refused, so the next read meets the end of the input and the
        // call returns an error. The refusal has been written by then and can still be checked.
        EXPECT_FALSE(v);
        EXPECT_THAT(s.transcript(), HasSubstr("(<=100%, default: 80%)> 101\n"
                                              "Incorrect input. The input must be smaller than or equal to 100%. "
                                              "Please try again.\n"));
    }
}

TEST(CreateIntegerInput, InvalidConstraintEndsTheQuestionBeforeAsking) {
    // The answer 5 would be acceptable, but it is never read: the constraint is parsed first, and
    // its failure ends the call with nothing written.
    Session s("5\n");
    auto v = s.dialogue.getIntegerInput("Breach duration in seconds", "30, 1, 100");
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "Invalid lower threshold value from server side.");
    EXPECT_EQ(s.transcript(), "");
}

TEST(CreateUpperThreshold, TightensTheServiceConstraintByTheLowerThreshold) {
    // The new lower bound is the lower threshold plus one, unless the service's own bound is
    // higher: 30 gives 31, while 10 leaves the given 50. It is capped at the upper bound, so 100
    // gives 100 and not 101. A default below the new bound is dropped: with a lower threshold of
    // 80 the bound is 81, and the default 80 disappears.
    struct Case {
        int lower;
        const char* text;
        const char* shownSuffix;
    } cases[] = {
        {30, "80,x,100", "([31...100], default: 80)> "},
        {85, "80,x,100", "([86...100])> "},
        {100, "80,x,100", "([100...100])> "},
        {80, "80,x,100", "([81...100])> "},
        {10, "80,50,100", "([50...100], default: 80)> "},
        {60, "80,50,x", "(>=61, default: 80)> "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lower);
        // The empty line takes the default where one is left. Where the default was dropped it is
        // refused, and 100, which fits the bounds of all the cases, ends the question.
        Session s("\n100\n");
        auto v = s.dialogue.getUpperThreshold(c.lower, c.text);
        ASSERT_TRUE(v) << v.error().message;
        // Only the first line is compared, because the number of questions that follow depends on
        // whether a default remained.
        EXPECT_EQ(s.transcript().substr(0, s.transcript().find('\n') + 1),
                  std::string("Upper threshold to trigger scaling out") + c.shownSuffix + "\n");
    }
    // A constraint with two items fails in parsing, so the error is about the constraint and not
    // about reading input.
    Session bad("");
    auto v = bad.dialogue.getUpperThreshold(5, "80,x");
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "Invalid value constraints from server side.");
}

TEST(CreateSteps, MaximumOfOneAsksNothingAndLargerMaximaBoundTheStep) {
    // With a maximum of one instance the step can only be 1, so both functions return it without a
    // question.
    Session one("");
    auto down = one.dialogue.getInstanceStepCountDown(1, "1,1,x,instance(s)/percent");
    auto up = one.dialogue.getInstanceStepCountUp(1, "1,1,x,instance(s)/percent");
    ASSERT_TRUE(down && up);
    EXPECT_EQ(*down, 1);
    EXPECT_EQ(*up, 1);
    EXPECT_EQ(one.transcript(), "");

    // The upper bound of the step is the maximum less one, so a maximum of 5 allows 1 to 4. The
    // answer 5 is refused and the empty line then takes the default 1.
    Session five("5\n\n");
    auto v = five.dialogue.getInstanceStepCountUp(5, "1,1,x,instance(s)/percent");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 1);
    EXPECT_EQ(five.transcript(),
              "Number of instance to increase per scaling out([1...4] instance(s), default: 1 instance(s))> 5\n"
              "Incorrect input. The input must be smaller than or equal to 4 instance(s). Please try again.\n"
              "Number of instance to increase per scaling out([1...4] instance(s), default: 1 instance(s))> \n");
}

TEST(CreateSteps, PercentagesHaveFixedBoundsAndNoDefault) {
    // The first three answers belong to the reduction and the last two to the increase. A
    // reduction stops at 100 percent, while an increase has no upper bound, so 250 is accepted.
    Session s("\n101\n100\n0\n250\n");
    auto down = s.dialogue.getInstancePercentageStepCountDown();
    auto up = s.dialogue.getInstancePercentageStepCountUp();
    ASSERT_TRUE(down && up);
    EXPECT_EQ(*down, 100);
    EXPECT_EQ(*up, 250);
    EXPECT_EQ(s.transcript(),
              "Number of instance percentage to reduce per scaling in([1...100] percent)> \n"
              "Incorrect input. The input must be an integer. Please try again.\n"
              "Number of instance percentage to reduce per scaling in([1...100] percent)> 101\n"
              "Incorrect input. The input must be smaller than or equal to 100 percent. Please try again.\n"
              "Number of instance percentage to reduce per scaling in([1...100] percent)> 100\n"
              "Number of instance percentage to increase per scaling out(>=1 percent)> 0\n"
              "Incorrect input. The input must be larger than or equal to 1 percent. Please try again.\n"
              "Number of instance percentage to increase per scaling out(>=1 percent)> 250\n");
}

// ---- instance counts and choices ----

TEST(CreateCounts, MinimumMustBePositiveAndMaximumAtLeastTheMinimum) {
    // The expected question is looked up through the translator, so it follows whatever text the
    // translator gives for this key.
    const std::string minQ = as::i18n::Init("en_US")("Default minimum instance count(>=1)") + "> ";
    const std::string positive = "Incorrect input. The count must be a positive integer. Please try again.\n";
    // The minimum uses up the first five answers, the maximum the last three. For the maximum, 1
    // is a valid count below the minimum and gets its own message, while "x" gets the same message
    // as a bad minimum. A maximum equal to the minimum is accepted.
    Session s("0\n-2\nabc\n\n2\n1\nx\n2\n");
    auto min = s.dialogue.getInstanceMinCount();
    ASSERT_TRUE(min);
    EXPECT_EQ(*min, 2);
    auto max = s.dialogue.getInstanceMaxCount(*min);
    ASSERT_TRUE(max);
    EXPECT_EQ(*max, 2);
    EXPECT_EQ(s.transcript(), minQ + "0\n" + positive + minQ + "-2\n" + positive + minQ + "abc\n" + positive + minQ +
                                  "\n" + positive + minQ + "2\n" +
                                  "Allowable maximum instance count(>=1)> 1\n"
                                  "Incorrect input. Maximum instance count should be larger than or equal to minimum "
                                  "instance count. Please try again.\n"
                                  "Allowable maximum instance count(>=1)> x\n" +
                                  positive + "Allowable maximum instance count(>=1)> 2\n");
}

TEST(CreateChoices, ApplicationTypesAreSortedLabelledAndAskedAgainOnABadIndex) {
    // Index 3 is one past the last of the three types. The result is the mapping's key "Java", not
    // the label shown beside the index.
    Session s("3\n0\n");
    auto type = s.dialogue.getApplicationType(*s.defaults.AppTypeMetricMapping);
    ASSERT_TRUE(type);
    EXPECT_EQ(*type, "Java");
    // The list is part of each question, so it appears a second time after the refusal. The blank
    // after "NODE.JS" belongs to the label.
    const std::string list =
        "\nPlease specify your application runtime:\n"
        "[0] TRELLIS FOR JAVA\n"
        "[1] SDK FOR NODE.JS \n"
        "[2] Other Application\n";
    EXPECT_EQ(s.transcript(), list + "Choose one of the application types above:> 3\n"
                                     "Incorrect input. The index must be between 0 and 2. Please try again.\n" +
                                  list + "Choose one of the application types above:> 0\n");

    // A type without a label of its own is listed under its key.
    Session go("0\n");
    auto other = go.dialogue.getApplicationType({{"Go", std::vector<std::string>{"Memory"}}});
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, "Go");
    EXPECT_THAT(go.transcript(), HasSubstr("[0] Go\n"));
}

TEST(CreateChoices, MetricListFallsBackToDefaultAndAnEmptyListEndsTheCommand) {
    // The first two entries differ on purpose in form: "Go" has no list at all and falls back to
    // "default", while "Empty" has a list with nothing in it and does not fall back.
    std::map<std::string, models::List<std::string>> mapping{
        {"Go", std::nullopt},
        {"Empty", std::vector<std::string>{}},
        {"default", std::vector<std::string>{"Memory", "Throughput"}},
    };
    // The index -1 is refused and the list shown again, which is why the count below is two. Index
    // 1 then picks the second metric of the "default" list.
    Session s("-1\n1\n");
    auto metric = s.dialogue.getInstanceMetricType("Go", mapping);
    ASSERT_TRUE(metric);
    EXPECT_EQ(*metric, "Throughput");
    EXPECT_EQ(count(s.transcript(), "[1] Throughput\n"), 2u);
    EXPECT_THAT(s.transcript(), HasSubstr("Incorrect input. The index must be between 0 and 1. Please try again."));

    // An empty list would refuse every answer; the command ends instead, naming the list.
    Session empty("0\n");
    auto none = empty.dialogue.getInstanceMetricType("Empty", mapping);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message,
              "Invalid default values from server side: \"AppType-Metric-Mapping\" has an empty metric list for "
              "application type \"Empty\".");
    EXPECT_EQ(empty.transcript(), "");

    // Once "default" is gone, a type without a list has nothing to fall back to, and the error
    // names both places that were tried.
    mapping.erase("default");
    Session missing("0\n");
    auto noDefault = missing.dialogue.getInstanceMetricType("Go", mapping);
    ASSERT_FALSE(noDefault);
    EXPECT_EQ(noDefault.error().message,
              "Invalid default values from server side: \"AppType-Metric-Mapping\" has no metric list for "
              "application type \"Go\" or \"default\".");

    // An empty mapping offers no index that could be accepted, so it ends with an error just as an
    // empty metric list does.
    Session noTypes("0\n");
    auto type = noTypes.dialogue.getApplicationType({});
    ASSERT_FALSE(type);
    EXPECT_EQ(type.error().message,
              "Invalid default values from server side: \"AppType-Metric-Mapping\" names no application type.");
}

TEST(CreateChoices, AdjustmentKindsReturnTheKindNotTheLabel) {
    // Both calls read from the same input, so their order decides who gets which answer: the first
    // takes the refused 2 and then 1, the second takes 0.
    Session s("2\n1\n0\n");
    auto in = s.dialogue.getScaleInAdjustment();
    auto out = s.dialogue.getScaleOutAdjustment();
    ASSERT_TRUE(in && out);
    EXPECT_EQ(*in, "changePercentage");
    EXPECT_EQ(*out, "changeCapacity");
    EXPECT_THAT(s.transcript(), HasSubstr("\nPlease specify your adjustment in type:\n[0] Change by Capacity\n"
                                          "[1] Change by Percentage\nChoose one of the adjustment types above:> 2\n"
                                          "Incorrect input. The index must be between 0 and 1. Please try again.\n"));
    // The two questions share their choices and differ in the heading, so the heading is what
    // shows that the second one was asked for scaling out.
    EXPECT_THAT(s.transcript(), HasSubstr("\nPlease specify your adjustment out type:\n"));
}

// ---- rules ----

TEST(CreateRules, ServiceErrorsAndMissingConstraintsEndThePhaseBeforeAnyQuestion) {
    {
        // The constraints are emptied after the Session is built. That works because fetch reads
        // the member when the phase calls it.
        Session s("0\n");
        s.defaults.ValueConstraints = std::vector<models::ValueConstraint>{};
        policyMap policy;
        auto st = s.dialogue.setPolicyTriggers(policy, 1, 2);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message,
                  "Invalid default values from server side: \"policyTriggers\" holds no value constraints.");
        // The heading is written before the service values are examined, so it is the only output
        // when they turn out to be unusable.
        EXPECT_EQ(s.transcript(), "Creating policy triggers...\n");
        EXPECT_TRUE(policy.empty());
    }
    {
        // The parts are assembled by hand here because a Session's fetch always succeeds, and this
        // case needs a callback that fails.
        std::istringstream in("0\n");
        std::ostringstream out, err;
        terminal::terminalUI ui(in, out, err, terminal::Palette{}, testsupport::HostEnglish());
        const as::i18n::Translator english = as::i18n::Init("en_US");
        createDialogue d(ui, english, [] { return types::Result<models::DefaultValues>(types::Fail("service down")); });
        policyMap policy;
        auto st = d.setPolicyTriggers(policy, 1, 2);
        ASSERT_FALSE(st);
        // The callback's error reaches the caller with its message unchanged.
        EXPECT_EQ(st.error().message, "service down");
    }
}

TEST(CreateRules, WithoutAdjustmentKindsNoKindIsAskedOrStored) {
    // Clearing both kinds removes two questions from each rule, so the answers below are two lines
    // shorter than for the unchanged sample.
    auto d = sampleDefaults();
    (*d.ValueConstraints)[0].ScaleInAdjustment.clear();
    (*d.ValueConstraints)[0].ScaleOutAdjustment.clear();
    // type Java, metric JVMHeapUsage (no thresholds entry: built-in 30,1,100 / 80,x,100),
    // lower 40, upper default, steps 2 and default, four timings by default, no more.
    Session s("0\n1\n40\n\n2\n\n\n\n\n\nn\n", d);
    policyMap policy;
    auto st = s.dialogue.setPolicyTriggers(policy, 1, 3);
    ASSERT_TRUE(st) << st.error().message;
    // The keys of a rule come out in alphabetical order and the numbers as integers. Neither
    // adjustment key is present, not even with a blank value.
    EXPECT_EQ(encodePolicy(policy),
              "{\n\t\"policyTriggers\": [\n\t\t{\n"
              "\t\t\t\"breachDuration\": 600,\n"
              "\t\t\t\"instanceStepCountDown\": 2,\n"
              "\t\t\t\"instanceStepCountUp\": 1,\n"
              "\t\t\t\"lowerThreshold\": 40,\n"
              "\t\t\t\"metricType\": \"JVMHeapUsage\",\n"
              "\t\t\t\"statWindow\": 120,\n"
              "\t\t\t\"stepDownCoolDownSecs\": 600,\n"
              "\t\t\t\"stepUpCoolDownSecs\": 600,\n"
              "\t\t\t\"upperThreshold\": 80\n"
              "\t\t}\n\t]\n}");
    EXPECT_THAT(s.transcript(), HasSubstr("Lower threshold to trigger scaling in([1...100], default: 30)> 40\n"));
    // The lower bound 41 comes from the answer 40 just before it; the default 80 is still above it
    // and remains on offer.
    EXPECT_THAT(s.transcript(), HasSubstr("Upper threshold to trigger scaling out([41...100], default: 80)> \n"));
    EXPECT_THAT(s.transcript(), Not(HasSubstr("adjustment")));
    EXPECT_EQ(s.fetches, 1);
}

TEST(CreateRules, AnAnswerOtherThanYesOrNoEndsThePhaseAndDropsTheRules) {
    // The answers complete one whole rule: type, metric, two thresholds, a kind and a step for
    // each direction, and four timings. Only the question about another rule is answered badly.
    Session s("0\n0\n\n\n0\n\n0\n\n\n\n\n\nmaybe\n");
    policyMap policy;
    auto st = s.dialogue.setPolicyTriggers(policy, 1, 3);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "input must be 'y', 'n', 'yes' or 'no'");
    // The finished rule is dropped as well, since the phase stores its rules in the policy only
    // when it ends without an error.
    EXPECT_TRUE(policy.empty());
}

// ---- schedules ----

TEST(CreateTimezones, TableHasEveryOffsetAndLabelInOrder) {
    const auto& groups = Timezones();
    ASSERT_EQ(groups.size(), 39u);
    std::size_t labels = 0, trailingBlank = 0;
    // Starts at -1440 minutes, below any offset in the table, so the first key passes the order
    // check.
    int previous = -24 * 60;
    for (const auto& g : groups) {
        SCOPED_TRACE(g.key);
        ASSERT_EQ(g.key.size(), 6u);
        // Keys have the fixed form of a sign, two digits, a colon and two digits, so the parts sit
        // at positions 1 and 4: "+05:30" is 5 * 60 + 30 = 330.
        int minutes = std::stoi(g.key.substr(1, 2)) * 60 + std::stoi(g.key.substr(4, 2));
        if (g.key[0] == '-') minutes = -minutes;
        // The comparison is strict, so it refuses a repeated offset as well as one out of order.
        EXPECT_LT(previous, minutes);
        previous = minutes;
        for (const auto& label : g.labels) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test: a label has to carry the offset it is filed under.
            EXPECT_EQ(label.rfind("(GMT " + g.key + ") ", 0), 0u) << label;
            if (label.back() == ' ') ++trailingBlank;
        }
        labels += g.labels.size();
        // Pointers are compared, not contents: the lookup must hand out the table's own list and
        // not a copy.
        EXPECT_EQ(TimezonesFor(g.key), &g.labels);
    }
    EXPECT_EQ(labels, 582u);
    EXPECT_EQ(trailingBlank, 21u);
    EXPECT_EQ(TimezonesFor("-03:30"), nullptr);

    // Users choose a zone by its index, so a label moving within its list changes what an answer
    // means. The samples pin some positions, among them labels that end in a blank.
    struct Sample {
        const char* key;
        std::size_t index;
        const char* label;
    } samples[] = {
        {"-12:00", 0, "(GMT -12:00) Etc/GMT+12"},
        {"-04:00", 25, "(GMT -04:00) America/Iqaluit "},
        {"-04:00", 27, "(GMT -04:00) America/Kentucky/Monticello"},
        {"-03:00", 0, "(GMT -03:00) America/Araguaina "},
        {"-03:00", 13, "(GMT -03:00) America/Argentina/Ushuaia"},
        {"-02:00", 2, "(GMT -02:00) America/Noronha "},
        {"+00:00", 37, "(GMT +00:00) Zulu"},
        {"+05:30", 2, "(GMT +05:30) Asia/Kolkata"},
        {"+08:00", 15, "(GMT +08:00) Asia/Shanghai"},
        {"+14:00", 1, "(GMT +14:00) Pacific/Kiritimati"},
    };
    for (const auto& s : samples) {
        const auto* list = TimezonesFor(s.key);
        ASSERT_NE(list, nullptr) << s.key;
        ASSERT_LT(s.index, list->size());
        EXPECT_EQ((*list)[s.index], s.label);
    }
    // Labels per offset, in key order: a zone lost or doubled anywhere shows here.
    const std::vector<std::size_t> perKey{1,  6,  7,  1,  5,  9, 20, 27, 40, 1, 63, 44, 2,  6,  2, 38, 33, 55, 53, 9,
                                          3,  15, 3,  2,  14, 2, 13, 28, 1,  11, 6, 24, 2, 10, 1, 16, 2,  5,  2};
    // Comparing the list sizes offset by offset also catches a zone filed under the wrong offset,
    // which leaves the total of 582 unchanged.
    std::vector<std::size_t> sizes;
    for (const auto& g : groups) sizes.push_back(g.labels.size());
    EXPECT_EQ(sizes, perKey);

    const std::set<std::string> blankEnded{
        "America/Iqaluit", "America/Kentucky/Louisville", "America/Louisville", "America/Pangnirtung",
        "America/Port-au-Prince", "America/Puerto_Rico", "America/Santo_Domingo", "America/Araguaina",
        "America/Argentina/Buenos_Aires", "America/Argentina/Catamarca", "America/Argentina/ComodRivadavia",
        "America/Argentina/Cordoba", "America/Argentina/Jujuy", "America/Argentina/La_Rioja",
        "America/Argentina/Mendoza", "America/Argentina/Rio_Gallegos", "America/Argentina/Salta",
        "America/Argentina/San_Juan", "America/Argentina/San_Luis", "America/Argentina/Tucuman", "America/Noronha"};
    std::set<std::string> found;
    // The prefix "(GMT +hh:mm) " is 13 characters long, and the blank at the end is one more, so
    // the zone name has the label's size less 14.
    for (const auto& g : groups)
        for (const auto& label : g.labels)
            if (label.back() == ' ') found.insert(label.substr(13, label.size() - 14));
    EXPECT_EQ(found, blankEnded);
}

TEST(CreateTimezones, OffsetAnswersAreCheckedAndTheChosenLabelReturned) {
    // A missing sign means plus, and "-0:00" is looked up as "+00:00". "-3:30" has a valid form
    // and range but no zones, so it gets a different message from "15:00" or "5:75". Blanks around
    // " 5:30 " are trimmed away before the format is checked.
    struct Case {
        const char* answers;
        const char* chosen;
        const char* messages;  // what was written between the questions
    } cases[] = {
        {"5:30\n2\n", "(GMT +05:30) Asia/Kolkata", ""},
        {"+05:30\n0\n", "(GMT +05:30) Asia/Calcutta", ""},
        {"-0:00\n0\n", "(GMT +00:00) Africa/Abidjan", ""},
        {"-3:30\n-03:00\n0\n", "(GMT -03:00) America/Araguaina ",
         "Cannot find corresponding timezones. Please try again.\n"},
        {"15:00\n-13:00\n+14:00\n1\n", "(GMT +14:00) Pacific/Kiritimati",
         "Invalid offset in hours. The value should be between [-12, 14].\n"
         "Invalid offset in hours. The value should be between [-12, 14].\n"},
        {"5:75\n5:45\n0\n", "(GMT +05:45) Asia/Kathmandu",
         "Invalid offset in minutes. The value should be between [0, 59].\n"},
        {"5:5\n0530\n 5:30 \n1\n", "(GMT +05:30) Asia/Colombo", "Incorrect input.\nIncorrect input.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        Session s(c.answers);
        auto schedules = s.dialogue.setTimezone();
        ASSERT_TRUE(schedules) << schedules.error().message;
        EXPECT_EQ(schedules->Timezone, c.chosen);
        // Choosing the zone must leave both lists unset; setSchedules relies on that to see that
        // nothing has been added yet.
        EXPECT_FALSE(schedules->RecurringSchedule);
        EXPECT_FALSE(schedules->SpecificDate);
        std::string messages;
        std::istringstream lines(s.transcript());
        // Keeps the lines that begin like a refusal. The questions and the table rows start with
        // other words, so they drop out and the order of the messages stays.
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Incorrect", 0) == 0 || line.rfind("Invalid", 0) == 0 || line.rfind("Cannot", 0) == 0) {
                messages += line + "\n";
            }
        }
        EXPECT_EQ(messages, c.messages);
    }
}

TEST(CreateTimezones, ListsTheZonesOnceAndAsksTheIndexAgain) {
    // The offset has three zones, so 3 is the first index out of range, and "x" is no number at
    // all.
    Session s("5:30\n3\nx\n2\n");
    auto schedules = s.dialogue.setTimezone();
    ASSERT_TRUE(schedules);
    // The table appears once although the index is asked three times; only the last question is
    // repeated.
    EXPECT_EQ(s.transcript(),
              "Please specify your timezone offset in [+/-]hh:mm> 5:30\n"
              "Index   Time Zone   \n"
              "0       (GMT +05:30) Asia/Calcutta   \n"
              "1       (GMT +05:30) Asia/Colombo   \n"
              "2       (GMT +05:30) Asia/Kolkata   \n"
              "Select the timezone> 3\n"
              "Invalid index. Please try again.\n"
              "Select the timezone> x\n"
              "Invalid index. Please try again.\n"
              "Select the timezone> 2\n");
}

TEST(CreateValidators, TimesAndDates) {
    // The validators are called directly, without the trimming that getStringInput does first.
    // That is why "09:05 " is refused here although the same answer typed in the dialogue would
    // pass.
    Session s("");
    struct Case {
        const char* text;
        bool ok;
    } times[] = {{"9:05", true},  {"09:05", true}, {"0:00", true},  {"23:59", true}, {"24:00", false},
                 {"9:5", false},  {"9:60", false}, {"123:00", false}, {"09:05 ", false}, {"", false},
                 {"a:bc", false}, {"9.05", false}};
    for (const auto& c : times) EXPECT_EQ(s.dialogue.timeValidator(c.text), c.ok) << c.text;
    // The two century years show both sides of the leap rule: 2000 has a 29 February and 1900 does
    // not. "2020-00-10" and "2020-13-01" must be refused before the month is used to look up its
    // length.
    Case dates[] = {{"2020-02-29", true}, {"2019-02-29", false}, {"2000-02-29", true}, {"1900-02-29", false},
                    {"2020-13-01", false}, {"2020-00-10", false}, {"2020-04-31", false}, {"2020-04-30", true},
                    {"2020-4-30", false},  {"20-04-30", false},  {"2020-01-00", false}, {"2020-12-31", true}};
    for (const auto& c : dates) EXPECT_EQ(s.dialogue.dateValidator(c.text), c.ok) << c.text;
    // Both lists hold eight refused texts, so each refusal writes exactly one message and an
    // accepted text writes none.
    EXPECT_EQ(count(s.transcript(), "Invalid input. Expected format is 'hh:mm'.\n"), 8u);
    EXPECT_EQ(count(s.transcript(), "Invalid input. Expected format is 'YYYY-MM-DD'.\n"), 8u);
}

TEST(CreateSchedules, RepeatOnKeepsTheDaysAsTypedAndRefusesOtherForms) {
    // Blanks around commas vanish, but order and repeated days stay as typed. The last case is
    // refused six times: 8 and 0 are out of range, then come an empty answer, a wrong separator,
    // an eighth day and a trailing comma.
    struct Case {
        const char* answers;
        const char* repeatOn;
        std::size_t refusals;
    } cases[] = {
        {"1, 3 ,5\n", R"(["1","3","5"])", 0},
        {"1,1\n", R"(["1","1"])", 0},
        {"7,6,5,4,3,2,1\n", R"(["7","6","5","4","3","2","1"])", 0},
        {"8\n0\n\n1;2\n1,2,3,4,5,6,7,1\n1,\n2\n", R"(["2"])", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        Session s(c.answers);
        models::RecurringSchedule entry;
        ASSERT_TRUE(s.dialogue.setRepeatOn(entry));
        EXPECT_EQ(entry.RepeatOn, c.repeatOn);
        EXPECT_EQ(count(s.transcript(), "Invalid input. The expected format is '1,3,4...' with maximum 7 single "
                                        "digits each of which is within the range [1-7] and separated by comma.\n"),
                  c.refusals);
    }
}

TEST(CreateSchedules, RecurringEndTimeMustBeLaterThanTheStart) {
    // An end equal to the start and one a minute earlier are both refused; one minute later is
    // enough. The start time is not asked again, so 9:05 appears once as the start and once as an
    // end.
    Session s("y\n9:05\n9:05\n9:04\n9:06\n1\n2\n1,3\nn\n");
    models::Schedules schedules;
    ASSERT_TRUE(s.dialogue.setRecurringSchedules(schedules));
    ASSERT_TRUE(schedules.RecurringSchedule);
    ASSERT_EQ(schedules.RecurringSchedule->size(), 1u);
    const auto& e = schedules.RecurringSchedule->front();
    // The times are stored as typed: "9:05" does not become "09:05".
    EXPECT_EQ(e, (models::RecurringSchedule{"RECURRING", 1, 2, R"(["1","3"])", "9:05", "9:06", ""}));
    EXPECT_EQ(count(s.transcript(), "Incorrect input. End time should be after start time. Please try again.\n"), 2u);
}

TEST(CreateSchedules, SpecificDateEndMustFollowTheStart) {
    // End date before the start date asks the end date again; on the same date an
    // end time at or before the start asks the end time again, not the date.
    Session s("y\n2020-03-10\n10:00\n2020-03-09\n2020-03-10\n10:00\n9:00\n10:01\n1\n1\ny\n"
              "2020-02-29\n23:00\n2020-03-01\n0:00\n2\n3\nn\n");
    models::Schedules schedules;
    ASSERT_TRUE(s.dialogue.setSpecificDates(schedules));
    ASSERT_TRUE(schedules.SpecificDate);
    ASSERT_EQ(schedules.SpecificDate->size(), 2u);
    EXPECT_EQ((*schedules.SpecificDate)[0],
              (models::SpecificDate{"SPECIFICDATE", 1, 1, "2020-03-10", "10:00", "2020-03-10", "10:01", ""}));
    EXPECT_EQ((*schedules.SpecificDate)[1],
              (models::SpecificDate{"SPECIFICDATE", 2, 3, "2020-02-29", "23:00", "2020-03-01", "0:00", ""}));
    // The searched text runs on into the next question, so it shows that the end date is what gets
    // asked again.
    EXPECT_EQ(count(s.transcript(),
                    "Incorrect input. End date cannot be earlier than start date. Please try again.\nEnd date"),
              1u);
    // Both 10:00 and 9:00 are refused on the start date, and the end time is asked after each of
    // them.
    EXPECT_EQ(count(s.transcript(), "Incocrrect input. Start date time should be earlier than end date time. Please "
                                    "try again.\nEnd time"),
              2u);
}

TEST(CreateSchedules, AtLeastOneScheduleIsRequiredOnceSchedulesAreWanted) {
    // After the zone the answers decline both kinds once, which starts a second round. In that
    // round the recurring schedule is declined again and one date range is given.
    Session s("y\n8:00\n1\nn\nn\nn\ny\n2021-01-01\n0:00\n2021-01-02\n0:00\n1\n1\nn\n");
    policyMap policy;
    auto st = s.dialogue.setSchedules(policy);
    ASSERT_TRUE(st) << st.error().message << "\n" << s.transcript();
    EXPECT_EQ(count(s.transcript(),
                    "Incorrect input. Please specify at least one recurring schedule or one specific date.\n"),
              1u);
    EXPECT_EQ(count(s.transcript(), "Do you want to add a recurring schedule?(y/n, default: n)> n\n"), 2u);
    // The second round goes back to the schedule questions and not to the time zone.
    EXPECT_EQ(count(s.transcript(), "Please specify your timezone offset"), 1u);
    // The list that was never filled is written as null instead of being left out. Fields inside
    // "schedules" keep the order in which they are written, unlike the alphabetical keys of the
    // rules.
    EXPECT_EQ(encodePolicy(policy),
              "{\n\t\"schedules\": {\n"
              "\t\t\"timezone\": \"(GMT +08:00) Asia/Brunei\",\n"
              "\t\t\"recurringSchedule\": null,\n"
              "\t\t\"specificDate\": [\n\t\t\t{\n"
              "\t\t\t\t\"type\": \"SPECIFICDATE\",\n"
              "\t\t\t\t\"minInstCount\": 1,\n"
              "\t\t\t\t\"maxInstCount\": 1,\n"
              "\t\t\t\t\"startDate\": \"2021-01-01\",\n"
              "\t\t\t\t\"startTime\": \"0:00\",\n"
              "\t\t\t\t\"endDate\": \"2021-01-02\",\n"
              "\t\t\t\t\"endTime\": \"0:00\",\n"
              "\t\t\t\t\"timeZone\": \"\"\n"
              "\t\t\t}\n\t\t]\n\t}\n}");

    // An empty answer to the first question takes the default "n", which is a success that changes
    // nothing.
    Session none("\n");
    policyMap untouched;
    ASSERT_TRUE(none.dialogue.setSchedules(untouched));
    EXPECT_TRUE(untouched.empty());
}

TEST(CreateSchedules, ReadErrorsAndBadConfirmationsEndThePhase) {
    // The cases stop at different depths: at the first confirmation, at a later one, at the zone
    // index, at an end time and within an end date. The last one has its text but no line feed,
    // and that counts as the end of the input, not as an answer.
    struct Case {
        const char* answers;
        const char* error;
    } cases[] = {
        {"maybe\n", "input must be 'y', 'n', 'yes' or 'no'"},
        {"y\n5:30\n0\nsure\n", "input must be 'y', 'n', 'yes' or 'no'"},
        {"y\n5:30\n", "Could not read from input: EOF"},
        {"y\n5:30\n0\ny\n10:00\n", "Could not read from input: EOF"},
        {"y\n5:30\n0\nn\ny\n2020-01-01\n10:00\n2020-01-01", "Could not read from input: EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        Session s(c.answers);
        policyMap policy;
        auto st = s.dialogue.setSchedules(policy);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, c.error);
        // An error discards the time zone and any entries gathered so far.
        EXPECT_TRUE(policy.empty());
    }
}

// ---- the whole dialogue ----

// Two rules (the second with percentage steps), a time zone, one recurring
// schedule and one specific date.
const char* kFullAnswers =
    "2\n10\n"                                              // min, max
    "0\n"                                                  // Java
    "0\n\n\n0\n\n0\n\n\n\n\n\ny\n"                         // rule 1: Memory, defaults, capacity steps
    "1\n20\n70\n1\n50\n1\n25\n120\n300\n600\n900\nn\n"     // rule 2: JVMHeapUsage, percentages
    "y\n+08:00\n15\n"                                      // schedules, Asia/Shanghai
    "y\n08:00\n20:00\n3\n6\n1, 3 ,5\nn\n"                  // recurring
    "y\n2020-02-29\n9:00\n2020-03-01\n18:30\n4\n8\nn\n";  // specific date

// The exact text, indented with tabs and without a line feed at the end. The "repeatOn" value is a
// string that itself holds a JSON array, hence the escaped quotes.
const char* kFullPolicy =
    "{\n"
    "\t\"instanceMaxCount\": 10,\n"
    "\t\"instanceMinCount\": 2,\n"
    "\t\"policyTriggers\": [\n"
    "\t\t{\n"
    "\t\t\t\"breachDuration\": 600,\n"
    "\t\t\t\"instanceStepCountDown\": 1,\n"
    "\t\t\t\"instanceStepCountUp\": 1,\n"
    "\t\t\t\"lowerThreshold\": 30,\n"
    "\t\t\t\"metricType\": \"Memory\",\n"
    "\t\t\t\"scaleInAdjustment\": \"changeCapacity\",\n"
    "\t\t\t\"scaleOutAdjustment\": \"changeCapacity\",\n"
    "\t\t\t\"statWindow\": 120,\n"
    "\t\t\t\"stepDownCoolDownSecs\": 600,\n"
    "\t\t\t\"stepUpCoolDownSecs\": 600,\n"
    "\t\t\t\"upperThreshold\": 80\n"
    "\t\t},\n"
    "\t\t{\n"
    "\t\t\t\"breachDuration\": 300,\n"
    "\t\t\t\"instanceStepCountDown\": 50,\n"
    "\t\t\t\"instanceStepCountUp\": 25,\n"
    "\t\t\t\"lowerThreshold\": 20,\n"
    "\t\t\t\"metricType\": \"JVMHeapUsage\",\n"
    "\t\t\t\"scaleInAdjustment\": \"changePercentage\",\n"
    "\t\t\t\"scaleOutAdjustment\": \"changePercentage\",\n"
    "\t\t\t\"statWindow\": 120,\n"
    "\t\t\t\"stepDownCoolDownSecs\": 600,\n"
    "\t\t\t\"stepUpCoolDownSecs\": 900,\n"
    "\t\t\t\"upperThreshold\": 70\n"
    "\t\t}\n"
    "\t],\n"
    "\t\"schedules\": {\n"
    "\t\t\"timezone\": \"(GMT +08:00) Asia/Shanghai\",\n"
    "\t\t\"recurringSchedule\": [\n"
    "\t\t\t{\n"
    "\t\t\t\t\"type\": \"RECURRING\",\n"
    "\t\t\t\t\"minInstCount\": 3,\n"
    "\t\t\t\t\"maxInstCount\": 6,\n"
    "\t\t\t\t\"repeatOn\": \"[\\\"1\\\",\\\"3\\\",\\\"5\\\"]\",\n"
    "\t\t\t\t\"startTime\": \"08:00\",\n"
    "\t\t\t\t\"endTime\": \"20:00\",\n"
    "\t\t\t\t\"timeZone\": \"\"\n"
    "\t\t\t}\n"
    "\t\t],\n"
    "\t\t\"specificDate\": [\n"
    "\t\t\t{\n"
    "\t\t\t\t\"type\": \"SPECIFICDATE\",\n"
    "\t\t\t\t\"minInstCount\": 4,\n"
    "\t\t\t\t\"maxInstCount\": 8,\n"
    "\t\t\t\t\"startDate\": \"2020-02-29\",\n"
    "\t\t\t\t\"startTime\": \"9:00\",\n"
    "\t\t\t\t\"endDate\": \"2020-03-01\",\n"
    "\t\t\t\t\"endTime\": \"18:30\",\n"
    "\t\t\t\t\"timeZone\": \"\"\n"
    "\t\t\t}\n"
    "\t\t]\n"
    "\t}\n"
    "}";

TEST(CreateRun, EmptySaveAnswerPrintsTheFullPolicy) {
    // The extra line feed is the empty answer to the save question, which sends the policy to the
    // console.
    Session s(std::string(kFullAnswers) + "\n");
    auto st = s.dialogue.Run();
    ASSERT_TRUE(st) << st.error().message;
    const std::string out = s.transcript();
    EXPECT_EQ(out.rfind("Creating a policy file from a series of Q&A...\n", 0), 0u);
    EXPECT_THAT(out, HasSubstr("Policy is created successfully.\n"
                               "Save the policy file (or empty to print to console)> \n"
                               "\n\n" +
                               std::string(kFullPolicy) + "\n"));
    // The policy and one line feed must be the very last output, so nothing may be written after
    // it.
    EXPECT_EQ(out.substr(out.size() - std::string(kFullPolicy).size() - 1), std::string(kFullPolicy) + "\n");
    // Two rules are entered, but the service values are fetched once.
    EXPECT_EQ(s.fetches, 1);
}

TEST(CreateRun, SavesToTheHomeDirectoryAndRefusesAnotherUsersHome) {
    // The home directory points to a temporary one before the dialogue runs, so "~" is expanded to
    // a place the test owns.
    ScopedTempDir home;
    ScopedEnv env("HOME", home.path());
    Session s(std::string(kFullAnswers) + "  ~/policy.json  \n");
    auto st = s.dialogue.Run();
    ASSERT_TRUE(st) << st.error().message;
    // The file holds the bare policy text; the line feed that follows it on the console is not
    // written here. The blanks around the typed path are dropped before it is used.
    EXPECT_EQ(ReadFile(home.file("policy.json")), kFullPolicy);
    EXPECT_THAT(s.transcript(), EndsWith("Policy is created successfully.\n"
                                         "Save the policy file (or empty to print to console)> ~/policy.json\n"));

    EXPECT_FALSE(s.dialogue.UnsavedPolicy());

    // A name directly after the tilde means another user's home, which is refused. By then the
    // policy is finished, so it is kept and can be fetched through UnsavedPolicy.
    Session other(std::string(kFullAnswers) + "~root/policy.json\n");
    auto refused = other.dialogue.Run();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "cannot expand user-specific home dir");
    EXPECT_EQ(other.dialogue.UnsavedPolicy(), std::optional<std::string>(kFullPolicy));
}

// The dialogue keeps a policy it could not save and prints nothing more itself:
// the command shows it after the error.
TEST(CreateRun, AFailedSaveKeepsThePolicyForTheCommand) {
    ScopedTempDir dir;
    // The directory "missing" does not exist, and saving does not create it, so opening the file
    // fails.
    Session s(std::string(kFullAnswers) + dir.file("missing/policy.json") + "\n");
    auto st = s.dialogue.Run();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "open " + dir.file("missing/policy.json") + ": No such file or directory");
    EXPECT_EQ(s.dialogue.UnsavedPolicy(), std::optional<std::string>(kFullPolicy));
    // The transcript ends with the echoed path, so the dialogue has not printed the policy itself.
    EXPECT_THAT(s.transcript(), EndsWith("> " + dir.file("missing/policy.json") + "\n"));

    // Printing to the console counts as delivered, so nothing is left over to be shown again.
    Session printed(std::string(kFullAnswers) + "\n");
    ASSERT_TRUE(printed.dialogue.Run());
    EXPECT_FALSE(printed.dialogue.UnsavedPolicy());
}

TEST(CreateRun, EndOfInputAnywhereEndsWithTheReadErrorAndSavesNothing) {
    ScopedTempDir dir;
    const std::string full = std::string(kFullAnswers) + dir.file("policy.json") + "\n";
    // Cut the answers at several points, the save answer's line feed included.
    for (std::size_t cut : {std::size_t(0), std::size_t(5), std::size_t(40), std::size_t(120), full.size() - 1}) {
        SCOPED_TRACE(cut);
        // The largest cut removes just the final line feed: the path is complete, but the answer
        // is not, so saving must not start.
        Session s(full.substr(0, cut));
        auto st = s.dialogue.Run();
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, "Could not read from input: EOF");
        // This key is found in the printed policy and in no question, so its absence shows that no
        // policy was written out.
        EXPECT_THAT(s.transcript(), Not(HasSubstr("\"instanceMaxCount\"")));
        EXPECT_FALSE(std::ifstream(dir.file("policy.json")).good());
        EXPECT_FALSE(s.dialogue.UnsavedPolicy());
    }
}

// ---- saving ----

TEST(CreateSave, ExpandsALeadingTilde) {
    // Only a tilde at the very start is expanded, so "/a/~b" stays as it is. A backslash after the
    // tilde is also taken as a separator, and the result is joined with "/".
    ScopedEnv home("HOME", "/home/me");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"~", "/home/me"},         {"~/p.json", "/home/me/p.json"}, {"~\\p.json", "/home/me/p.json"},
                 {"p.json", "p.json"},      {"/a/~b", "/a/~b"},              {"", ""},
                 {"~/d/p.json", "/home/me/d/p.json"}};
    for (const auto& c : cases) {
        auto p = expandHome(c.in);
        ASSERT_TRUE(p) << c.in;
        EXPECT_EQ(*p, c.out);
    }
    auto user = expandHome("~bob/p.json");
    ASSERT_FALSE(user);
    EXPECT_EQ(user.error().message, "cannot expand user-specific home dir");

    ScopedEnv noHome("HOME", "");
    ScopedEnv drive("HOMEDRIVE", "C:");
    ScopedEnv path("HOMEPATH", "\\Users\\me");
    ScopedEnv profile("USERPROFILE", "D:\\profile");
    // The drive and the path are joined and come before the profile directory, which is set here
    // as well but not used.
    EXPECT_EQ(*expandHome("~"), "C:\\Users\\me");
    ScopedEnv noPath("HOMEPATH", std::nullopt);
    // Without a path the drive alone is not enough, so the profile directory is taken.
    EXPECT_EQ(*expandHome("~"), "D:\\profile");
    ScopedEnv noProfile("USERPROFILE", std::nullopt);
    // When none of the sources gives a directory the result is an error, and the "~" is not passed
    // on as part of a file name.
    auto blank = expandHome("~/p.json");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message, "HOMEDRIVE, HOMEPATH, and USERPROFILE are blank");
}

}  // namespace
}  // namespace as::commands
