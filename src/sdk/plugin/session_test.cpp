// The session of a run: what it makes once and hands out, built here of fakes.
#include "sdk/plugin/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/recording_transport.h"

namespace {

// These tests show none of the plugin's texts.
const i18n::Translator kNoPluginTexts;

using testsupport::RecordingTransport;

// A transport maker that hands out one recording transport per setting of the
// certificate checks and notes each setting it was asked for.
struct Maker {
    std::shared_ptr<RecordingTransport> verifying = std::make_shared<RecordingTransport>();
    std::shared_ptr<RecordingTransport> trusting = std::make_shared<RecordingTransport>();
    std::vector<bool> asked;

    plugin::TransportMaker fn() {
        return [this](bool verify) -> std::shared_ptr<http::RoundTripper> {
            asked.push_back(verify);
            return verify ? verifying : trusting;
        };
    }
};

TEST(Session, ProgramNameIsTheLastComponentOfThePath) {
    struct Case {
        std::string path, name;
    } cases[] = {
        {"/home/u/.skyloom/plugins/auto-scaling", "auto-scaling"},
        {"auto-scaling", "auto-scaling"},
        {"./bin/as", "as"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        plugin::Session session(kNoPluginTexts, {.programPath = c.path});
        EXPECT_EQ(session.ProgramPath(), c.path);
        EXPECT_EQ(session.ProgramName(), c.name);
    }
}

// One transport per setting of the checks, made when first asked for and the same
// one after: the run and its token requests share it when both check certificates.
TEST(Session, MakesEachTransportOnceAndKeepsIt) {
    Maker maker;
    plugin::Session session(kNoPluginTexts, {.transports = maker.fn()});
    EXPECT_TRUE(maker.asked.empty());
    auto checked = session.Transport(true);
    EXPECT_EQ(checked.get(), maker.verifying.get());
    EXPECT_EQ(session.Transport(true).get(), checked.get());
    auto unchecked = session.Transport(false);
    EXPECT_EQ(unchecked.get(), maker.trusting.get());
    EXPECT_EQ(session.Transport(false).get(), unchecked.get());
    EXPECT_EQ(maker.asked, (std::vector<bool>{true, false}));
}

// The token requests go through the transport that checks certificates, whatever
// the run uses, and only when a refresh is asked for.
TEST(Session, TokenRequestsGoThroughTheCheckingTransport) {
    Maker maker;
    plugin::Session session(kNoPluginTexts, {.transports = maker.fn()});
    (void)session.Transport(false);  // a run with the checks turned off
    auto tokens = session.Tokens();
    EXPECT_EQ(maker.asked, (std::vector<bool>{false}));

    const std::string answer = R"({"access_token":"new","refresh_token":"next","token_type":"bearer"})";
    maker.verifying->Answer("POST", "/oauth/token", 200, answer, {{"Content-Type", {"application/json"}}});
    maker.verifying->Answer("POST", "/identity/token", 200, answer, {{"Content-Type", {"application/json"}}});
    auto uaa = tokens.uaa("https://uaa.test", "refresh-1");
    ASSERT_TRUE(uaa) << uaa.error().message;
    EXPECT_EQ(uaa->AccessToken, "new");
    EXPECT_EQ(uaa->RefreshToken, "next");
    auto iam = tokens.iam("https://iam.test", "refresh-2");
    ASSERT_TRUE(iam) << iam.error().message;
    EXPECT_EQ(iam->TokenType, "bearer");

    auto sent = maker.verifying->Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, "https://uaa.test/oauth/token");
    EXPECT_NE(sent[0].body.find("refresh_token=refresh-1"), std::string::npos) << sent[0].body;
    EXPECT_EQ(sent[1].url, "https://iam.test/identity/token");
    EXPECT_TRUE(maker.trusting->Requests().empty());
    EXPECT_EQ(maker.asked, (std::vector<bool>{false, true}));
}

class Recorder : public trace::Printer {
public:
    void Print(std::string_view text) override { records.emplace_back(text); }
    bool WritesToConsole() const override { return false; }
    std::vector<std::string> records;
};

TEST(Session, TheTraceDiscardsUntilOpenedAsTheSettingSays) {
    {
        plugin::Session session(kNoPluginTexts);
        EXPECT_TRUE(session.Trace()->Discards());
        session.OpenTrace("false");
        EXPECT_TRUE(session.Trace()->Discards());
        session.OpenTrace("true");
        EXPECT_FALSE(session.Trace()->Discards());
        EXPECT_TRUE(session.Trace()->WritesToConsole());
    }
    {
        // A session given a printer keeps it whatever the setting.
        auto recorder = std::make_shared<Recorder>();
        plugin::Session session(kNoPluginTexts, {.trace = recorder});
        EXPECT_TRUE(session.Trace()->Discards());
        session.OpenTrace("");
        EXPECT_EQ(session.Trace().get(), recorder.get());
    }
}

}  // namespace
