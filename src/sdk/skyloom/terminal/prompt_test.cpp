/*
 * Feeds scripted answers to a terminalUI through string streams and compares the outcome, the text
 * shown and, where it matters, the input left unread. Session bundles the streams with the UI, and
 * its tests build one for each scenario so that no input carries over. Most checks go through
 * Prompt and Resolve, where the destination variable supplies both the default and the type to
 * convert to. The expected output includes the answers, because the prompt itself echoes what it
 * reads from a stream, except for passwords.
 */
#include "sdk/skyloom/terminal/prompt.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <functional>
#include <sstream>

#include "sdk/skyloom/terminal/color.h"
#include "sdk/skyloom/terminal/ui.h"
#include "testing/translators.h"

namespace terminal {
namespace {

// A UI over string streams; colour is off for the whole test binary.
struct Session {
    explicit Session(std::string input, bool colors = false)
        : in(std::move(input)), ui(in, out, err, Palette(colors), testsupport::HostEnglish()) {}
    // The unread part of the input, found from the stream's position. After a read has hit end of
    // input tellg returns -1 and substr would throw, so call this only while input is left.
    std::string rest() { return in.str().substr(static_cast<std::size_t>(in.tellg())); }

    // The streams are declared before ui because members are built in this order and ui is
    // constructed from them.
    std::istringstream in;
    std::ostringstream out, err;
    terminalUI ui;
};

// Folds a status into one string, so a failed comparison prints the error message instead of just
// false.
std::string outcome(const types::Status& st) { return st ? "ok" : "error: " + st.error().message; }

// With NoLoop a bad answer comes back as an error at once instead of being asked for again, which
// lets a test look at the error itself.
PromptOptions noLoop() {
    PromptOptions o;
    o.NoLoop = true;
    return o;
}

TEST(PromptTest, AskReadsOneTrimmedLineAndEchoesPipedAnswers) {
    struct Case {
        const char* name;
        std::string input;
        std::string result;  // answer, or "error: ..."
        std::string shown;
        // Left empty when nothing should remain; the loop then skips the check.
        std::string rest;
    } cases[] = {
        {"answer", "5\nnext\n", "5", "Count> 5\n", "next\n"},
        {"empty answer", "\nnext\n", "", "Count> \n", "next\n"},
        {"blanks and CR LF", "  7\r\n", "7", "Count> 7\n", ""},
        {"unicode blanks", "\xE3\x80\x80" "x\xC2\xA0\n", "x", "Count> x\n", ""},
        {"end of input drops the partial line", "abc", "error: Could not read from input: EOF", "Count> \n", ""},
        {"no input at all", "", "error: Could not read from input: EOF", "Count> \n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.input);
        auto answer = s.ui.Ask("Count");
        EXPECT_EQ(answer ? *answer : "error: " + answer.error().message, c.result);
        EXPECT_EQ(s.out.str(), c.shown);
        // The rows without a rest include those that ran into end of input, where rest() cannot be
        // called.
        if (!c.rest.empty()) {
            EXPECT_EQ(s.rest(), c.rest);
        }
        EXPECT_EQ(s.err.str(), "");
    }
}

// A confirmation takes one line whatever it holds: an empty one keeps the default, and an unknown
// word is returned as errNotYesNo instead of leading to a retry.
TEST(PromptTest, ConfirmNeverAsksTwice) {
    struct Case {
        const char* name;
        std::string input;
        bool defaultValue;
        std::string result;
    } cases[] = {
        {"empty keeps false", "\n", false, "false"},
        {"empty keeps the given default", "\n", true, "true"},
        {"YES", "YES\n", false, "true"},
        {"Y", "Y\n", false, "true"},
        {"no", "no\n", true, "false"},
        {"N", "N\n", true, "false"},
        {"other answer", "x\ny\n", false, "error: input must be 'y', 'n', 'yes' or 'no'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.input);
        auto answer = s.ui.ConfirmWithDefault(c.defaultValue, "Go on?");
        EXPECT_EQ(answer ? (*answer ? "true" : "false") : "error: " + answer.error().message, c.result);
        // The failing row offers "x" and then "y". A second question would have accepted the "y",
        // so finding it unread proves there was only one.
        if (!answer) {
            EXPECT_TRUE(answer.error().Is(errNotYesNo.kind));
            EXPECT_EQ(s.out.str(), "Go on?> x\n");  // shown once, no retry message
            EXPECT_EQ(s.rest(), "y\n");
        }
    }
    Session s("\n");
    auto answer = s.ui.Confirm("Go on?");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

TEST(PromptTest, MessagesAreWrittenUnchangedUnlessValuesAreGiven) {
    Session s("\n\n\n");
    // Ask takes its message literally, so both "%" and "%%" come out as they went in.
    ASSERT_TRUE(s.ui.Ask("100% sure, 50%% off"));
    // Askf formats: "%d%% of %s" with 50 and "x" becomes "50% of x".
    ASSERT_TRUE(s.ui.Askf("%d%% of %s", 50, "x"));
    // A substituted value is not formatted again, so its braces and percent sign survive.
    ASSERT_TRUE(s.ui.Confirmf("rate %s", "{{.Name}} 5%"));
    EXPECT_EQ(s.out.str(), "100% sure, 50%% off> \n50% of x> \nrate {{.Name}} 5%> \n");
}

TEST(PromptTest, IntegerDefaultIsShownAndKeptAndBadAnswersAskAgain) {
    {
        Session s("\n");
        // The variable's value on entry is the default: it is shown in brackets and kept when the
        // answer is empty.
        int port = 8080;
        EXPECT_EQ(outcome(s.ui.Prompt("Port").Resolve(&port)), "ok");
        EXPECT_EQ(port, 8080);
        EXPECT_EQ(s.out.str(), "Port (8080)> \n");
    }
    {
        Session s("80x\n81\nlater\n");
        int port = 8080;
        EXPECT_EQ(outcome(s.ui.Prompt("Port").Resolve(&port)), "ok");
        EXPECT_EQ(port, 81);
        // "80x" is refused as a whole, not read as 80, and the second question still shows 8080
        // because a failed conversion leaves the variable alone.
        EXPECT_EQ(s.out.str(), "Port (8080)> 80x\nPlease enter a valid number.\nPort (8080)> 81\n");
        EXPECT_EQ(s.rest(), "later\n");
    }
    {
        // A read error ends the question even while it loops.
        Session s("80x\n");
        // "80x" is refused and the retry finds no more input. The error returned is that of the
        // read, and the default survives both failures.
        int port = 8080;
        EXPECT_EQ(outcome(s.ui.Prompt("Port").Resolve(&port)), "error: Could not read from input: EOF");
        EXPECT_EQ(port, 8080);
    }
}

TEST(PromptTest, RetryMessagesInFailureColour) {
    Session s("maybe\ny\n", true);
    bool yes = false;
    auto st = s.ui.Prompt("Sure").Resolve(&yes);
    EXPECT_EQ(outcome(st), "ok");
    EXPECT_TRUE(yes);
    // Only the ">" is coloured; the blank after it and the echoed answer stay plain.
    const std::string marker = "\x1b[36;1m>\x1b[0m ";
    EXPECT_EQ(s.out.str(), "Sure [y/N]" + marker + "maybe\n\x1b[31;1mPlease enter 'y', 'n', 'yes' or 'no'.\x1b[0m\n" +
                               "Sure [y/N]" + marker + "y\n");
}

TEST(PromptTest, ConvertsIntoEveryDestinationKind) {
    // Each case resolves one answer into a fresh variable (NoLoop) and reports the value.
    using Run = std::function<std::string(terminal::Prompt&)>;
    // Builds a Run for any destination type, so that one table can hold them all. The start value
    // is captured by copy and the inner lambda is mutable, because Resolve needs a variable it can
    // write to.
    auto into = [](auto initial) -> Run {
        return [initial](terminal::Prompt& p) mutable {
            auto st = p.Resolve(&initial);
            // Reports the error's kind, not its message, so the table does not depend on the
            // wording.
            if (!st) return "error " + st.error().kind;
            std::ostringstream os;
            // Streams print 8-bit integers as characters, so -128 would come out as a single byte;
            // the cast makes it a number.
            if constexpr (std::is_same_v<decltype(initial), std::int8_t> ||
                          std::is_same_v<decltype(initial), std::uint8_t>) {
                os << static_cast<int>(initial);
            } else {
                os << std::boolalpha << initial;
            }
            return os.str();
        };
    };
    // The integer rows sit on the edges of their types: 9223372036854775807 fits std::int64_t and
    // one more does not, and 200 and 256 overflow the signed and unsigned 8-bit types. An overflow
    // is an error, never a wrapped value. A leading plus is accepted for signed and floating types
    // but refused for unsigned ones.
    struct Case {
        const char* name;
        std::string answer;
        Run run;
        std::string result;
    } cases[] = {
        {"bool yes", "yes", into(false), "true"},
        {"bool n", "n", into(true), "false"},
        {"bool other", "yep", into(false), "error terminal.errNotYesNo"},
        {"int", "-42", into(0), "-42"},
        {"int with plus", "+42", into(0), "42"},
        {"int64 max", "9223372036854775807", into(std::int64_t{0}), "9223372036854775807"},
        {"int64 overflow", "9223372036854775808", into(std::int64_t{0}), "error terminal.errNotNumber"},
        {"int8 does not fit", "200", into(std::int8_t{0}), "error terminal.errNotNumber"},
        {"int8 fits", "-128", into(std::int8_t{0}), "-128"},
        {"int not decimal", "0x10", into(0), "error terminal.errNotNumber"},
        {"int with blank inside", "1 2", into(0), "error terminal.errNotNumber"},
        {"int sign only", "-", into(0), "error terminal.errNotNumber"},
        {"int two signs", "+-1", into(0), "error terminal.errNotNumber"},
        {"unsigned", "18446744073709551615", into(std::uint64_t{0}), "18446744073709551615"},
        {"unsigned negative", "-1", into(0u), "error terminal.errNotNumber"},
        {"unsigned with plus", "+1", into(0u), "error terminal.errNotNumber"},
        {"uint8 does not fit", "256", into(std::uint8_t{0}), "error terminal.errNotNumber"},
        {"double", "2.5", into(0.0), "2.5"},
        {"double exponent", "-1e3", into(0.0), "-1000"},
        {"double with plus", "+.5", into(0.0), "0.5"},
        {"float", "0.25", into(0.0f), "0.25"},
        {"double not a number", "abc", into(0.0), "error terminal.errNotFloat"},
        {"double two signs", "-+1", into(0.0), "error terminal.errNotFloat"},
        {"double trailing text", "1.5x", into(0.0), "error terminal.errNotFloat"},
        {"text", "any % {{.X}} text", into(std::string("old")), "any % {{.X}} text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.answer + "\n");
        // Without noLoop a refused answer would be asked for again, and the result would be the
        // end-of-input error instead of the conversion error.
        auto prompt = s.ui.Prompt("Q", noLoop());
        EXPECT_EQ(c.run(prompt), c.result);
    }
}

TEST(PromptTest, HolderIsConvertedAsItsCurrentKind) {
    {
        Session s("42\n");
        // A std::any is resolved as the type it holds on entry: the 7 makes this an int question
        // with 7 as its default, and the answer is stored as an int again.
        std::any holder = 7;
        EXPECT_EQ(outcome(s.ui.Prompt("Q").Resolve(&holder)), "ok");
        EXPECT_EQ(s.out.str(), "Q (7)> 42\n");
        // The type is asserted first because any_cast throws on a mismatch.
        ASSERT_EQ(holder.type(), typeid(int));
        EXPECT_EQ(std::any_cast<int>(holder), 42);
    }
    {
        Session s("yes\n");
        std::any holder = false;
        EXPECT_EQ(outcome(s.ui.Prompt("Q").Resolve(&holder)), "ok");
        EXPECT_TRUE(std::any_cast<bool>(holder));
    }
    {
        // The held double also selects the retry message, here the one for floating numbers.
        Session s("x\n1.5\n");
        std::any holder = 0.5;
        EXPECT_EQ(outcome(s.ui.Prompt("Q").Resolve(&holder)), "ok");
        EXPECT_EQ(std::any_cast<double>(holder), 1.5);
        EXPECT_EQ(s.out.str(), "Q (0.5)> x\nPlease enter a valid floating number.\nQ (0.5)> 1.5\n");
    }
    {
        Session s("text\n");
        std::any holder = std::string("a");
        EXPECT_EQ(outcome(s.ui.Prompt("Q").Resolve(&holder)), "ok");
        EXPECT_EQ(std::any_cast<std::string>(holder), "text");
    }
}

TEST(PromptTest, ShownTextDependsOnDestinationAndOptions) {
    // Answers with an empty line and returns only the text shown. The value is a copy, so each
    // call starts from the default it was given.
    auto shown = [](auto value, PromptOptions o) {
        Session s("\n");
        auto st = s.ui.Prompt("Q", o).Resolve(&value);
        (void)st;
        return s.out.str();
    };
    PromptOptions none, required, hidden;
    required.Required = true;
    // Required refuses the empty answer, and without NoLoop the question would appear again before
    // input ran out.
    required.NoLoop = true;
    hidden.HideDefault = true;
    EXPECT_EQ(shown(false, none), "Q [y/N]> \n");
    EXPECT_EQ(shown(true, none), "Q [Y/n]> \n");
    // A required answer has no default to fall back on, so neither letter is a capital, although
    // the variable holds true.
    EXPECT_EQ(shown(true, required), "Q [y/n]> \n");
    EXPECT_EQ(shown(true, hidden), "Q> \n");
    // An empty string still counts as a default and shows as empty brackets, unlike a hidden or
    // required one, which shows none.
    EXPECT_EQ(shown(std::string(""), none), "Q ()> \n");
    EXPECT_EQ(shown(std::string("50%"), none), "Q (50%)> \n");
    EXPECT_EQ(shown(8080, required), "Q> \n");
    EXPECT_EQ(shown(8080, hidden), "Q> \n");
    EXPECT_EQ(shown(-3L, none), "Q (-3)> \n");
    EXPECT_EQ(shown(7u, none), "Q (7)> \n");
    // The float is printed with the digits a float needs; widened to double it would show as
    // 0.10000000149011612.
    EXPECT_EQ(shown(0.1f, none), "Q (0.1)> \n");
    EXPECT_EQ(shown(123456.0, none), "Q (123456)> \n");
    EXPECT_EQ(shown(1e6, none), "Q (1e+06)> \n");
    // All significant digits are kept, where the six digits a stream prints by default would give
    // 1.23457e+06. The neighbouring rows pin down the switch to exponents: 123456 and 0.0001 are
    // plain, 1e+06 and 1e-05 are not.
    EXPECT_EQ(shown(1234567.5, none), "Q (1.2345675e+06)> \n");
    EXPECT_EQ(shown(0.0001, none), "Q (0.0001)> \n");
    EXPECT_EQ(shown(0.00001, none), "Q (1e-05)> \n");
    EXPECT_EQ(shown(-2.0, none), "Q (-2)> \n");
}

TEST(PromptTest, RequiredAndValidatedAnswers) {
    PromptOptions required;
    required.Required = true;
    {
        // The line of two blanks is trimmed to nothing and refused like the empty one, so three
        // questions are shown.
        Session s("\n  \nok\n");
        std::string v = "default";
        EXPECT_EQ(outcome(s.ui.Prompt("Name", required).Resolve(&v)), "ok");
        EXPECT_EQ(v, "ok");
        EXPECT_EQ(s.out.str(), "Name> \nPlease enter value.\nName> \nPlease enter value.\nName> ok\n");
    }
    {
        // Changes the options used above: the answer is still required, but an empty one now
        // returns errInputEmpty and leaves v at 3.
        required.NoLoop = true;
        Session s("\n");
        int v = 3;
        auto st = s.ui.Prompt("N", required).Resolve(&v);
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().Is(errInputEmpty.kind));
        EXPECT_EQ(st.error().message, "input is empty");
        EXPECT_EQ(v, 3);
    }

    PromptOptions validated;
    // Accepts answers of up to three characters; the text it fails with is what the user gets to
    // see.
    validated.ValidateFunc = [](const std::string& a) -> types::Status {
        if (a.size() > 3) return types::Fail("too long: " + a);
        return {};
    };
    {
        // The validator's own text is shown, and it runs before the conversion.
        Session s("12345\nabc\n12\n");
        // "12345" is stopped by the validator although it is a valid number. "abc" has three
        // characters, passes it and then fails the conversion, and "12" passes both.
        int v = 0;
        EXPECT_EQ(outcome(s.ui.Prompt("N", validated).Resolve(&v)), "ok");
        EXPECT_EQ(v, 12);
        EXPECT_EQ(s.out.str(),
                  "N (0)> 12345\ntoo long: 12345\nN (0)> abc\nPlease enter a valid number.\nN (0)> 12\n");
    }
    {
        // An empty answer is not validated.
        Session s("\n");
        std::string v = "keep";
        EXPECT_EQ(outcome(s.ui.Prompt("N", validated).Resolve(&v)), "ok");
        EXPECT_EQ(v, "keep");
    }
    {
        validated.NoLoop = true;
        Session s("12345\n");
        std::string v;
        // Without a loop the validator's message is returned as the error, and the destination
        // keeps its old value.
        EXPECT_EQ(outcome(s.ui.Prompt("N", validated).Resolve(&v)), "error: too long: 12345");
        EXPECT_EQ(v, "");
    }
}

// A destination that cannot be written to or has no conversion is a mistake in the calling code,
// not in the answer, so Resolve reports it without involving the user. The expected texts contain
// type names as the compiler spells them, so they depend on the toolchain.
TEST(PromptTest, InvalidDestinationsAreRefusedBeforeAnythingIsAsked) {
    std::vector<int> list;
    std::any unknown = std::vector<int>{};
    // An empty std::any reports its type as void, hence the "unknown type void" in its row.
    std::any empty;
    const int constant = 1;
    struct Case {
        const char* name;
        std::function<types::Status(terminal::Prompt&)> run;
        std::string result;
    } cases[] = {
        {"nullptr", [](auto& p) { return p.Resolve(nullptr); }, "error: Q (invalid destination: nil)"},
        {"null int pointer", [](auto& p) { return p.Resolve(static_cast<int*>(nullptr)); },
         "error: Q (invalid destination: nil)"},
        {"not a pointer", [](auto& p) { return p.Resolve(5); }, "error: Q (invalid destination: non-pointer int)"},
        {"unknown type", [&](auto& p) { return p.Resolve(&list); },
         "error: Q (invalid destination: unknown type std::vector<int, std::allocator<int> >*)"},
        {"const variable", [&](auto& p) { return p.Resolve(&constant); },
         "error: Q (invalid destination: unknown type int const*)"},
        {"holder of an unknown type", [&](auto& p) { return p.Resolve(&unknown); },
         "error: Q (invalid destination: pointer to an interface of an unknown type std::vector<int, "
         "std::allocator<int> >)"},
        {"empty holder", [&](auto& p) { return p.Resolve(&empty); },
         "error: Q (invalid destination: pointer to an interface of an unknown type void)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s("5\n");
        auto prompt = s.ui.Prompt("Q");
        EXPECT_EQ(outcome(c.run(prompt)), c.result);
        EXPECT_EQ(s.out.str(), "");
        // The "5" would be a fine answer to a number question; still finding it here shows that
        // nothing was read before the refusal.
        EXPECT_EQ(s.rest(), "5\n");
    }
}

// The user picks from 1 upwards while the result is a zero-based index, so the final "2" gives 1.
// Too large, not a number and too small all get the same message, and the whole list is shown
// again each time.
TEST(PromptTest, SelectOneListsChoicesAndAsksUntilInRange) {
    Session s("3\nb\n0\n2\n");
    auto index = s.ui.SelectOne({"a", "b"}, "Pick");
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, 1);
    const std::string question = "Pick\n1. a\n2. b\nEnter a number> ";
    const std::string retry = "Please enter a number between 1 to 2.\n";
    EXPECT_EQ(s.out.str(), question + "3\n" + retry + question + "b\n" + retry + question + "0\n" + retry + question +
                               "2\n");

    Session none("\n");
    auto nothing = none.ui.SelectOnef({"a", "b"}, "Pick %d", 1);
    ASSERT_TRUE(nothing);
    // An empty answer means no choice and gives -1, so callers must check the index before using
    // it.
    EXPECT_EQ(*nothing, -1);
    EXPECT_EQ(none.out.str(), "Pick 1\n1. a\n2. b\nEnter a number> \n");

    // End of input is returned as an error and not as -1, which keeps a failed read apart from a
    // deliberate empty answer.
    Session eof("");
    auto failed = eof.ui.SelectOne({"a"}, "Pick");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Could not read from input: EOF");
}

TEST(PromptTest, ChoicePromptDefaultAndErrors) {
    {
        // The default is found by its text (the last equal choice) and kept on an empty answer.
        Session s("\n");
        // "b" stands at positions 1 and 3, and the brackets show 3. The answer is a number, but
        // the variable receives the text of the choice.
        std::string v = "b";
        EXPECT_EQ(outcome(s.ui.ChoicesPrompt("Pick", {"b", "a", "b"}).Resolve(&v)), "ok");
        EXPECT_EQ(v, "b");
        EXPECT_EQ(s.out.str(), "Pick\n1. b\n2. a\n3. b\nEnter a number (3)> \n");
    }
    {
        Session s("1\n");
        // A value that matches no choice gives empty brackets and does not prevent a choice:
        // answering 1 replaces "zzz" with "b".
        std::string v = "zzz";
        EXPECT_EQ(outcome(s.ui.ChoicesPrompt("Pick", {"b", "a"}).Resolve(&v)), "ok");
        EXPECT_EQ(v, "b");
        EXPECT_EQ(s.out.str(), "Pick\n1. b\n2. a\nEnter a number ()> 1\n");
    }
    struct Case {
        const char* name;
        std::string answer;
        bool required;
        std::string kind;
    } cases[] = {
        {"text is not a number", "a", false, errNotNumber.kind},
        {"below range", "0", false, errOutOfRange.kind},
        {"above range", "3", false, errOutOfRange.kind},
        {"required and empty", "", true, errInputEmpty.kind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.answer + "\n");
        // A fresh set of options for each row, so the required flag of one case cannot leak into
        // another.
        PromptOptions o = noLoop();
        o.Required = c.required;
        std::string v;
        auto st = s.ui.ChoicesPrompt("Pick", {"a", "b"}, o).Resolve(&v);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().kind, c.kind);
        // The empty v matches neither choice, so optional rows show empty brackets; a required
        // question shows none.
        std::string suffix = c.required ? "" : " ()";
        EXPECT_EQ(s.out.str(), "Pick\n1. a\n2. b\nEnter a number" + suffix + "> " + c.answer + "\n");
    }
    // One session serves all three refusals, since none of them may read or write anything; the
    // empty output is checked once at the end.
    Session s("1\n");
    int number = 0;
    // The holder contains a string and is refused all the same: unlike a plain prompt, a choice
    // does not look inside a std::any.
    std::any holder = std::string();
    EXPECT_EQ(outcome(s.ui.ChoicesPrompt("Pick", {"a"}).Resolve(&number)),
              "error: Pick (unsupported destination type: int*)");
    EXPECT_EQ(outcome(s.ui.ChoicesPrompt("Pick", {"a"}).Resolve(&holder)),
              "error: Pick (unsupported destination type: std::any*)");
    EXPECT_EQ(outcome(s.ui.ChoicesPrompt("Pick", {"a"}).Resolve(static_cast<std::string*>(nullptr))),
              "error: Pick (invalid destination: nil)");
    EXPECT_EQ(s.out.str(), "");
}

// A hidden answer from a stream is trimmed like any other, so the blanks around "s3cret" are lost.
// Only the line feed appears after the prompt, and the next line stays unread.
TEST(PromptTest, HiddenInputFromAPipeIsNotEchoed) {
    Session s("  s3cret \nnext\n");
    auto answer = s.ui.AskForPassword("Password");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "s3cret");
    EXPECT_EQ(s.out.str(), "Password> \n");
    EXPECT_EQ(s.rest(), "next\n");
}

}  // namespace
}  // namespace terminal
