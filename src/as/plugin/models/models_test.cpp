// The documents' JSON forms: strict reading, exact writing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "as/plugin/models/models.h"
#include "sdk/common/json/json_writer.h"
#include "sdk/skyloom/rest/rest.h"

namespace {

using namespace as::models;

// Reads a policy with nested lists and records filled in. The unknown member, although it holds an
// object, must be skipped without failing the read, so a reader that rejects unlisted names would
// break here.
TEST(ModelsRead, PolicyWithEverything) {
    auto p = Parse<Policy>(R"({
        "policyState": "ENABLED", "policyId": "p-1", "instanceMinCount": 1, "instanceMaxCount": 5,
        "unknown": {"ignored": [1, 2]},
        "policyTriggers": [{"metricType": "Memory", "statWindow": 300, "breachDuration": 600,
                            "lowerThreshold": 30, "upperThreshold": 80, "instanceStepCountDown": 1,
                            "instanceStepCountUp": 2, "stepDownCoolDownSecs": 600, "stepUpCoolDownSecs": 300,
                            "scaleOutAdjustment": "changePercentage"}],
        "schedules": {"timezone": "Asia/Shanghai",
                      "recurringSchedule": [{"type": "RECURRING", "minInstCount": 2, "maxInstCount": 4,
                                             "repeatOn": "[\"1\",\"3\"]", "startTime": "08:00", "endTime": "18:00"}],
                      "specificDate": null}
    })");
    // Asserted, not merely expected: the lines below dereference p, which holds no policy when the
    // read failed.
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->PolicyState, "ENABLED");
    EXPECT_EQ(p->InstanceMaxCount, 5);
    ASSERT_TRUE(p->PolicyTriggers);
    ASSERT_EQ(p->PolicyTriggers->size(), 1u);
    const auto& t = p->PolicyTriggers->front();
    EXPECT_EQ(t.MetricType, "Memory");
    EXPECT_EQ(t.StepUpCoolDownSecs, 300);
    // The text has no scaleInAdjustment, so the field keeps its empty string; the writer later
    // relies on that emptiness to leave the member out.
    EXPECT_EQ(t.ScaleInAdjustment, "");
    EXPECT_EQ(t.ScaleOutAdjustment, "changePercentage");
    ASSERT_TRUE(p->Schedules);
    ASSERT_TRUE(p->Schedules->RecurringSchedule);
    // repeatOn is a JSON string whose content happens to look like a list. The reader only undoes
    // the escapes, giving ["1","3"] as text, and does not parse it further.
    EXPECT_EQ(p->Schedules->RecurringSchedule->at(0).RepeatOn, R"(["1","3"])");
    EXPECT_FALSE(p->Schedules->SpecificDate);
}

// Absent and null must mean the same to a fresh record: both texts give a policy equal to a
// default one, with its optional members disengaged and not holding empty lists.
TEST(ModelsRead, MissingAndNullMembersStayEmpty) {
    for (const char* text : {R"({})", R"({"schedules": null, "policyTriggers": null, "policyId": null})"}) {
        SCOPED_TRACE(text);
        auto p = Parse<Policy>(text);
        ASSERT_TRUE(p) << p.error().message;
        EXPECT_EQ(*p, Policy{});
        EXPECT_FALSE(p->Schedules);
        EXPECT_FALSE(p->PolicyTriggers);
    }
    // The optional list has two empty states. "data": [] gives an engaged optional holding no
    // records, while a missing "data" leaves it disengaged; the writer later turns these into []
    // and null.
    auto empty = Parse<HistoryResponse>(R"({"data": [], "timestamp": 1714563909000})");
    auto none = Parse<HistoryResponse>(R"({"timestamp": 1})");
    ASSERT_TRUE(empty && none);
    ASSERT_TRUE(empty->Data);
    EXPECT_TRUE(empty->Data->empty());
    EXPECT_EQ(empty->Timestamp, 1714563909000);
    EXPECT_FALSE(none->Data);
}

TEST(ModelsRead, WrongKindsAndNumbersThatDoNotFitFailTheRead) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"instanceMinCount": 1.5})", "json: cannot unmarshal number 1.5 into field Policy.instanceMinCount of type int"},
        {R"({"instanceMinCount": 2.0})", "json: cannot unmarshal number 2.0 into field Policy.instanceMinCount of type int"},
        {R"({"instanceMaxCount": 2147483648})",
         "json: cannot unmarshal number 2147483648 into field Policy.instanceMaxCount of type int"},
        {R"({"instanceMaxCount": -2147483649})",
         "json: cannot unmarshal number -2147483649 into field Policy.instanceMaxCount of type int"},
        // Above the int64 range: never wrapped round to a negative count.
        {R"({"instanceMaxCount": 18446744073709551615})",
         "json: cannot unmarshal number 18446744073709551615 into field Policy.instanceMaxCount of type int"},
        {R"({"policyId": 7})", "json: cannot unmarshal number 7 into field Policy.policyId of type string"},
        {R"({"instanceMinCount": "1"})", "json: cannot unmarshal string into field Policy.instanceMinCount of type int"},
        {R"({"policyTriggers": {}})", "json: cannot unmarshal object into field Policy.policyTriggers of type []PolicyTrigger"},
        {R"({"policyTriggers": [{"statWindow": true}]})",
         "json: cannot unmarshal bool into field PolicyTrigger.statWindow of type int"},
        {R"({"schedules": []})", "json: cannot unmarshal array into field Policy.schedules of type Schedules"},
        {R"([])", "json: cannot unmarshal array into value of type Policy"},
    };
    for (const auto& c : cases) {
        auto p = Parse<Policy>(c.text);
        ASSERT_FALSE(p) << c.text;
        EXPECT_EQ(p.error().message, c.error);
    }
    // The lowest value an int member takes. Together with -2147483649 failing above, it fixes the
    // lower bound at exactly the 32-bit limit.
    EXPECT_EQ(Parse<Policy>(R"({"instanceMinCount": -2147483648})")->InstanceMinCount, -2147483648LL);
    // The large startTime is accepted and the fault reported is the later 3.5, so the message
    // names instancesAfter and its record, HistoryRecord, although the text was read as a
    // HistoryResponse.
    auto h = Parse<HistoryResponse>(R"({"data": [{"startTime": 9007199254740993, "instancesAfter": 3.5}]})");
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().message, "json: cannot unmarshal number 3.5 into field HistoryRecord.instancesAfter of type int");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. A reader passing through floating
    // point would give 9007199254740992, so int64 members have to stay integers all the way.
    EXPECT_EQ(Parse<HistoryRecord>(R"({"startTime": 9007199254740993})")->StartTime, 9007199254740993LL);
    // Both values lie above the int64 maximum, 9223372036854775807, the first by exactly one.
    // Narrowed without a check they would turn negative (the second into -1), so the read must
    // fail and quote the number as written.
    for (const char* big : {"9223372036854775808", "18446744073709551615"}) {
        auto wrapped = Parse<HistoryRecord>(std::string(R"({"endTime": )") + big + "}");
        ASSERT_FALSE(wrapped) << big;
        EXPECT_EQ(wrapped.error().message,
                  std::string("json: cannot unmarshal number ") + big + " into field HistoryRecord.endTime of type int64");
    }
    auto syntax = Parse<Policy>("{");
    ASSERT_FALSE(syntax);
    // Only the beginning is compared, because the rest of a syntax error's text is the JSON
    // parser's own wording.
    EXPECT_TRUE(syntax.error().message.starts_with("parse error")) << syntax.error().message;
}

// Fixes the text shown to the user: tab indentation, members in a set order, zeros and empty
// strings written out, and an absent record as null. The two adjustment members are the exception
// and disappear while empty.
TEST(ModelsWrite, PolicyForTheUser) {
    Policy p;
    p.PolicyState = "ENABLED";
    p.InstanceMinCount = 1;
    p.InstanceMaxCount = 3;
    PolicyTrigger t;
    t.MetricType = "Memory<&>";
    t.StatWindow = 300;
    p.PolicyTriggers = std::vector<PolicyTrigger>{t};
    EXPECT_EQ(UserJSON(p),
              "{\n"
              "\t\"policyState\": \"ENABLED\",\n"
              "\t\"policyId\": \"\",\n"
              "\t\"instanceMinCount\": 1,\n"
              "\t\"instanceMaxCount\": 3,\n"
              "\t\"policyTriggers\": [\n"
              "\t\t{\n"
              "\t\t\t\"metricType\": \"Memory\\u003c\\u0026\\u003e\",\n"
              "\t\t\t\"statWindow\": 300,\n"
              "\t\t\t\"breachDuration\": 0,\n"
              "\t\t\t\"lowerThreshold\": 0,\n"
              "\t\t\t\"upperThreshold\": 0,\n"
              "\t\t\t\"instanceStepCountDown\": 0,\n"
              "\t\t\t\"instanceStepCountUp\": 0,\n"
              "\t\t\t\"stepDownCoolDownSecs\": 0,\n"
              "\t\t\t\"stepUpCoolDownSecs\": 0\n"
              "\t\t}\n"
              "\t],\n"
              "\t\"schedules\": null\n"
              "}");

    // Once they hold text, the adjustment members appear after stepUpCoolDownSecs, scale-in first.
    p.PolicyTriggers->front().ScaleInAdjustment = "changeCapacity";
    p.PolicyTriggers->front().ScaleOutAdjustment = "changePercentage";
    // An engaged but empty recurringSchedule beside a disengaged specificDate, so that one output
    // shows both [] and null.
    p.Schedules = Schedules{"UTC", std::vector<RecurringSchedule>{}, std::nullopt};
    EXPECT_EQ(CompactJSON(p),
              R"({"policyState":"ENABLED","policyId":"","instanceMinCount":1,"instanceMaxCount":3,)"
              R"("policyTriggers":[{"metricType":"Memory\u003c\u0026\u003e","statWindow":300,"breachDuration":0,)"
              R"("lowerThreshold":0,"upperThreshold":0,"instanceStepCountDown":0,"instanceStepCountUp":0,)"
              R"("stepDownCoolDownSecs":0,"stepUpCoolDownSecs":0,"scaleInAdjustment":"changeCapacity",)"
              R"("scaleOutAdjustment":"changePercentage"}],)"
              R"("schedules":{"timezone":"UTC","recurringSchedule":[],"specificDate":null}})");
}

// An empty list and a missing one must survive reading and writing as different things. Merging
// the two states anywhere in the model would make one of the two outputs wrong.
TEST(ModelsWrite, ReadThenWrittenBackKeepsListsApart) {
    auto empty = Parse<HistoryResponse>(R"({"data": [], "timestamp": 5})");
    auto none = Parse<HistoryResponse>(R"({"timestamp": 5})");
    EXPECT_EQ(UserJSON(*empty), "{\n\t\"data\": [],\n\t\"timestamp\": 5\n}");
    EXPECT_EQ(UserJSON(*none), "{\n\t\"data\": null,\n\t\"timestamp\": 5\n}");

    // The members stand in the order the writer uses, with every zero and empty string spelled
    // out, so the output can be compared with the input character for character. Reordering the
    // writer's members breaks this even though the JSON would still mean the same.
    const char* record = R"({"startTime":1714563909000,"endTime":0,"status":"REALIZING","errorCode":"",)"
                         R"("instancesBefore":1,"instancesAfter":2,"scheduleType":"","timezone":"UTC",)"
                         R"("trigger":{"breachDuration":120,"metrics":"Memory","threshold":80,)"
                         R"("thresholdType":"upper","triggerType":"MonitorEvent"}})";
    EXPECT_EQ(CompactJSON(*Parse<HistoryRecord>(record)), record);
}

// Here empty adjustment members are written as "", unlike those of a PolicyTrigger, so the two
// writers cannot share one rule. Map keys come out in byte order, whatever order the text had:
// capitals sort before small letters, giving Java, NodeJS, default. A null list inside the map
// stays null and its key is kept.
TEST(ModelsWrite, DefaultValuesAlwaysCarryBothAdjustmentMembersAndSortedMaps) {
    auto d = Parse<DefaultValues>(R"({
        "policyTriggers": [{"statWindow": "300,30,1800,s", "thresholds": {"Memory": {"lowerThreshold": "30,1,100",
            "upperThreshold": "80,1,100"}, "CPU": {}}}],
        "AppType-Metric-Mapping": {"default": ["Memory"], "Java": ["Memory", "JVMHeapUsage"], "NodeJS": null}
    })");
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(CompactJSON(*d),
              R"({"policyTriggers":[{"statWindow":"300,30,1800,s","breachDuration":"","instanceStepCountDown":"",)"
              R"("instanceStepCountUp":"","stepDownCoolDownSecs":"","stepUpCoolDownSecs":"",)"
              R"("thresholds":{"CPU":{"lowerThreshold":"","upperThreshold":""},)"
              R"("Memory":{"lowerThreshold":"30,1,100","upperThreshold":"80,1,100"}},)"
              R"("scaleInAdjustment":"","scaleOutAdjustment":""}],)"
              R"("AppType-Metric-Mapping":{"Java":["Memory","JVMHeapUsage"],"NodeJS":null,"default":["Memory"]}})");
}

// Text() turns a service's error body into what is printed. For CFError the lines run code,
// error_code, description, which is not the order of the JSON members.
TEST(ModelsErrors, ErrorBodiesAndTheirTexts) {
    auto cf = Parse<CFError>(R"({"code": 10000, "description": "Unknown request", "error_code": "CF-NotFound"})");
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->Text(), "Code: 10000\nErrorCode: CF-NotFound\nDescription: Unknown request");
    // The percent sign has to come through untouched, so the message must not be used as a format
    // string on its way out.
    auto e = Parse<Error>(R"({"error": "100% wrong"})");
    EXPECT_EQ(e->Text(), "100% wrong");
    // Only the guid is checked; the url beside it and the entity object must not make the read
    // fail.
    auto app = Parse<Application>(R"({"metadata": {"guid": "abc", "url": "/v2/apps/abc"}, "entity": {}})");
    EXPECT_EQ(app->Metadata.Guid, "abc");
}

TEST(ModelsWrite, UserNumbersInShortestForm) {
    // A policy-attach file is read as a plain map and sent on; its numbers keep the
    // shortest decimal form whatever way the user wrote them.
    auto j = nlohmann::json::parse(R"({"b": 1e2, "a": 5.0, "c": 2.5, "d": 1e21, "e": 123456789012, "f": -0.0, "g": 0.000001})");
    // The parsed map sorts its keys, so b, a, c comes out as a, b, c. Whole numbers drop their
    // fraction or exponent (5.0 gives 5, 1e2 gives 100), 1e21 switches to exponent form as 1e+21,
    // negative zero keeps its sign, and 0.000001 stays in plain decimals.
    EXPECT_EQ(types::WriteJSON(j), R"({"a":5,"b":100,"c":2.5,"d":1e+21,"e":123456789012,"f":-0,"g":0.000001})");
    // The second argument gives the indent; the numbers must be spelled the same as in the compact
    // form.
    EXPECT_EQ(types::WriteJSON(j, {"\t"}),
              "{\n\t\"a\": 5,\n\t\"b\": 100,\n\t\"c\": 2.5,\n\t\"d\": 1e+21,\n\t\"e\": 123456789012,\n\t\"f\": -0,\n\t\"g\": 0.000001\n}");
}

// The record-at-a-time history reader must agree with reading the whole document,
// values and error texts alike, including which of several faults is reported.
TEST(ModelsRead, HistoryReadRecordByRecordAgreesWithTheWholeDocument) {
    const char* rec = R"({"startTime": 1, "endTime": 2, "status": "COMPLETED", "instancesBefore": 1,
                          "instancesAfter": 2, "trigger": {"metrics": "Memory", "threshold": 80}})";
    // Each body goes through both readers. Several hold more than one fault, or repeat "data" with
    // a good and a bad value, because a reader that works as it goes could easily report a
    // different fault or keep records that a later "data" replaces.
    const std::vector<std::string> bodies = {
        std::string(R"({"data": [)") + rec + "," + rec + R"(], "timestamp": 7})",
        R"({"timestamp": 7, "data": [null, {}], "other": {"data": [{"x": 1}]}})",
        R"({"data": [], "timestamp": 1} trailing text)",
        R"({"data": null, "timestamp": 1})",
        R"({"timestamp": 1})",
        R"({"data": [{"startTime": 1}], "data": [{"startTime": 2}]})",
        R"({"data": [{"startTime": 1}], "data": null})",
        R"({"data": [{"startTime": 1}], "data": 5})",
        R"({"data": [{"startTime": "x"}], "data": [{"startTime": 3}]})",
        R"({"data": {"a": {"startTime": 1}}})",
        R"({"data": [1]})",
        R"({"data": [[{}]]})",
        R"({"data": [{"instancesAfter": 3.5}, {"status": 4}], "timestamp": "late"})",
        R"({"data": [{"status": 4}], "timestamp": 1.5})",
        R"({"data": [{"trigger": []}]})",
        R"({"data": [{"status": 4}], "timestamp": 1, "broken": })",
        R"([{"data": [1]}])",
        R"("text")",
        R"({"data": [{"startTime": 1}])",
        "",
        // Repeated members, the last one counts; containers where texts and numbers belong.
        R"({"data": [{"status": "a", "status": "b", "trigger": {"metrics": "M"}, "trigger": {"threshold": 5}}]})",
        R"({"data": [{"trigger": {"metrics": "M"}, "trigger": null}, {"trigger": "x", "trigger": {"metrics": "N"}}]})",
        R"({"data": [{"trigger": {"metrics": "M"}, "trigger": "x"}]})",
        R"({"data": [{"status": {"status": "x"}}]})",
        R"({"data": [{"timezone": ["UTC"], "status": 1}]})",
        R"({"data": [{"trigger": {"metrics": ["a"], "threshold": true}}]})",
        // Members nobody reads, holding what looks like records.
        R"({"data": [{"x": {"status": 5, "trigger": 1, "data": [1]}, "data": [2], "status": "ok", "StartTime": "no"}]})",
        R"({"data": [{"trigger": {"extra": {"metrics": 1, "trigger": {}}, "triggerType": "PolicyChange"}}], "timestamp": 3})",
        // The edges of the integer fields.
        R"({"data": [{"startTime": 9223372036854775807, "endTime": -9223372036854775808, "instancesAfter": 2147483647}]})",
        R"({"data": [{"startTime": 9223372036854775808}]})",
        R"({"data": [{"endTime": 18446744073709551615}]})",
        R"({"data": [{"instancesBefore": -2147483649}]})",
        R"({"data": [{"trigger": {"breachDuration": 1e2}}]})",
        R"({"data": [{"startTime": -0}, {"startTime": -0.0}]})",
        R"({"data": [true]})",
        R"({"data": ["text", {}]})",
    };
    for (const auto& body : bodies) {
        HistoryResponse whole, streamed;
        // Both start from the same value, 99, so a reader that resets the timestamp when the body
        // has none shows up as a difference.
        whole.Timestamp = streamed.Timestamp = 99;  // members the answer leaves out stay as they were
        // The two targets differ only in how the body is decoded: Into reads it as a whole,
        // IntoWith hands the work to DecodeHistory.
        auto a = rest::Target::Into(&whole).Decode(body);
        auto b = rest::Target::IntoWith(&streamed, DecodeHistory).Decode(body);
        // Asserted, since the branches below use either both errors or both values.
        ASSERT_EQ(a.has_value(), b.has_value()) << body;
        if (!a) {
            EXPECT_EQ(a.error().message, b.error().message) << body;
        } else {
            // Compared only after success; what a failed read leaves in the two records is not
            // pinned here.
            EXPECT_EQ(whole, streamed) << body;
            // Written a record at a time, the user's form is still the whole document's.
            nlohmann::ordered_json j;
            to_json(j, whole);
            // UserJSON must give the same text as building the whole ordered value with to_json
            // and writing that with a tab indent.
            EXPECT_EQ(UserJSON(streamed), types::WriteJSON(j, {"\t"})) << body;
        }
    }
    HistoryResponse h;
    // The first body holds two complete records. The loop below needs both, because it changes
    // elements 0 and 1.
    ASSERT_TRUE(rest::Target::IntoWith(&h, DecodeHistory).Decode(bodies[0]));
    // Written a record at a time, the user's form is still the whole document's.
    for (auto data : {List<HistoryRecord>{}, List<HistoryRecord>{std::vector<HistoryRecord>{}}, h.Data}) {
        // The three passes cover an absent list, an empty list and two records, each with a
        // negative timestamp.
        HistoryResponse v{data, -5};
        // Only the pass with two records gets here. The texts put in hold what a writer can get
        // wrong: quotes, markup characters, U+2028, control characters, a backslash, a multi-byte
        // character and the byte 0xff, which is not valid UTF-8.
        if (v.Data && !v.Data->empty()) {
            (*v.Data)[0].Status = "a \"<b>\" & \u2028 \n\t\x01 \xff";
            (*v.Data)[1].Trigger.Metrics = "\xe4\xb8\xad\\";
        }
        nlohmann::ordered_json j;
        to_json(j, v);
        EXPECT_EQ(UserJSON(v), types::WriteJSON(j, {"\t"}));
    }
    ASSERT_TRUE(h.Data);
    ASSERT_EQ(h.Data->size(), 2u);
    // The loop changed copies, so h still holds what was decoded: Metrics is "Memory", not the
    // text assigned above.
    EXPECT_EQ((*h.Data)[1].Trigger.Metrics, "Memory");
    EXPECT_EQ(h.Timestamp, 7);
}

// Every document, filled in everywhere: what CompactJSON writes reads back as the
// same record, and the text written straight from the record is the text of the
// generic writer over to_json's value, in both forms.
template <class T>
void expectRoundTrip(const T& v) {
    // The compact text serves twice: it is read back and compared with the record, then compared
    // with the generic writer's output.
    const std::string compact = CompactJSON(v);
    auto back = Parse<T>(compact);
    ASSERT_TRUE(back) << back.error().message << "\n" << compact;
    EXPECT_EQ(*back, v) << compact;
    // An ordered value keeps members in the order to_json adds them. A plain nlohmann::json would
    // sort them by name, and the comparison of texts would fail on order alone.
    nlohmann::ordered_json j;
    to_json(j, v);
    EXPECT_EQ(compact, types::WriteJSON(j));
    EXPECT_EQ(UserJSON(v), types::WriteJSON(j, {"\t"}));
}

// When a document type gains a member, fill it in here with a value other than its default; a
// member left at its default can be lost on the way without making the round trip fail.
TEST(ModelsWrite, EveryDocumentReadsBackAndMatchesTheGenericWriter) {
    PolicyTrigger t{"Memory<&>", 300, 600, 30, 80, 1, 2, 600, 300, "changeCapacity", "changePercentage"};
    RecurringSchedule r{"RECURRING", 2, 4, R"(["1","3"])", "08:00", "18:00", "Asia/Shanghai"};
    SpecificDate d{"SPECIFIC", 1, 2, "2024-01-01", "08:00", "2024-01-02", "18:00", "UTC"};
    // Uses both ends of the int range. The minimum is written as -2147483647 - 1 because
    // 2147483648 does not fit an int before the minus is applied. The default trigger beside the
    // full one covers the left-out adjustment members.
    Policy p{"ENABLED", "p-1", -2147483647 - 1, 2147483647, std::vector<PolicyTrigger>{t, PolicyTrigger{}},
             Schedules{"UTC", std::vector<RecurringSchedule>{r}, std::vector<SpecificDate>{d, SpecificDate{}}}};
    expectRoundTrip(p);
    expectRoundTrip(Policy{});  // absent lists and schedules: null
    // An empty list and an engaged, default Schedules must be written as [] and an object, and
    // must not read back as absent.
    expectRoundTrip(Policy{"", "", 0, 0, std::vector<PolicyTrigger>{}, Schedules{}});
    // The same subtraction spells the int64 minimum, for the same reason. U+2028 checks that an
    // escaped character reads back as itself.
    HistoryRecord h{-9223372036854775807LL - 1, 9223372036854775807LL, "COMPLETED", "E\u2028", 1, 2, "s", "UTC",
                    Trigger{120, "Memory", 80, "upper", "MonitorEvent"}};
    expectRoundTrip(HistoryResponse{std::vector<HistoryRecord>{h, HistoryRecord{}}, 1714563909000});
    expectRoundTrip(HistoryResponse{std::vector<HistoryRecord>{}, 0});
    ValueConstraint v{"300,30,1800,s", "b", "c", "d", "e", "f",
                      std::map<std::string, Threshold>{{"b", {"1", "2"}}, {"A", {}}}, "", ""};
    // The map's three values are a filled list, an absent one and an empty one, so all the states
    // a list can have inside a map are read back.
    expectRoundTrip(DefaultValues{
        std::vector<ValueConstraint>{v, ValueConstraint{}},
        std::map<std::string, List<std::string>>{{"z", std::vector<std::string>{"Memory", ""}}, {"a", std::nullopt},
                                                 {"m", std::vector<std::string>{}}}});
    expectRoundTrip(DefaultValues{});
    expectRoundTrip(Application{Metadata{"guid\"\\"}});
    expectRoundTrip(Error{"100% \x01 wrong"});
    expectRoundTrip(CFError{-5, "Unknown request", "CF-NotFound"});
    expectRoundTrip(AppsResponse{3, {Application{Metadata{"a"}}, Application{}}});
}

// Kinds the documents do not take, at every shape of member: the texts of the
// service-facing reader, which the command output shows.
TEST(ModelsRead, WrongKindsAtEveryShapeOfMember) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Takes the reader as a parameter so that one loop serves every document type; each call below
    // passes a different instance of Parse with its own table.
    auto check = [](auto parse, std::initializer_list<Case> cases) {
        for (const auto& c : cases) {
            auto r = parse(c.text);
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().message, c.error) << c.text;
        }
    };
    // Inside a map of lists the fault still names the map's member, but with the type expected at
    // that depth: []string for a value, string for an element. The null before the 1 in the list
    // is accepted. A record that is itself an element or map value has no member name and reads
    // "into value of type Threshold".
    check(Parse<DefaultValues>, {
        {R"({"AppType-Metric-Mapping": []})",
         "json: cannot unmarshal array into field DefaultValues.AppType-Metric-Mapping of type map[string][]string"},
        {R"({"AppType-Metric-Mapping": {"a": "Memory"}})",
         "json: cannot unmarshal string into field DefaultValues.AppType-Metric-Mapping of type []string"},
        {R"({"AppType-Metric-Mapping": {"a": [null, 1]}})",
         "json: cannot unmarshal number 1 into field DefaultValues.AppType-Metric-Mapping of type string"},
        {R"({"policyTriggers": [{"thresholds": [1]}]})",
         "json: cannot unmarshal array into field ValueConstraint.thresholds of type map[string]Threshold"},
        {R"({"policyTriggers": [{"thresholds": {"Memory": 5}}]})",
         "json: cannot unmarshal number 5 into value of type Threshold"},
        {R"({"policyTriggers": [{"thresholds": {"Memory": {"lowerThreshold": 5}}}]})",
         "json: cannot unmarshal number 5 into field Threshold.lowerThreshold of type string"},
        {R"({"policyTriggers": ["x"]})", "json: cannot unmarshal string into value of type ValueConstraint"},
        {R"({"policyTriggers": [{"scaleInAdjustment": false}]})",
         "json: cannot unmarshal bool into field ValueConstraint.scaleInAdjustment of type string"},
    });
    // The message quotes the parsed number and not the user's spelling: 1e2 is read as floating
    // point and reported as 100.0. It is refused for an integer member although its value is
    // whole.
    check(Parse<Policy>, {
        {R"({"schedules": {"recurringSchedule": [{"minInstCount": 1e2}]}})",
         "json: cannot unmarshal number 100.0 into field RecurringSchedule.minInstCount of type int"},
        {R"({"schedules": {"specificDate": {}}})",
         "json: cannot unmarshal object into field Schedules.specificDate of type []SpecificDate"},
        {R"({"schedules": {"specificDate": [[]]}})", "json: cannot unmarshal array into value of type SpecificDate"},
        {R"({"policyTriggers": [{"scaleOutAdjustment": {}}]})",
         "json: cannot unmarshal object into field PolicyTrigger.scaleOutAdjustment of type string"},
    });
    check(Parse<HistoryResponse>, {
        {R"({"data": [{"trigger": "x"}]})", "json: cannot unmarshal string into field HistoryRecord.trigger of type Trigger"},
        {R"({"data": [{"trigger": {"threshold": -2147483649}}]})",
         "json: cannot unmarshal number -2147483649 into field Trigger.threshold of type int"},
        {R"({"timestamp": "1"})", "json: cannot unmarshal string into field HistoryResponse.timestamp of type int64"},
    });
    check(Parse<Application>, {
        {R"({"metadata": []})", "json: cannot unmarshal array into field Application.metadata of type Metadata"},
        {R"({"metadata": {"guid": 1}})", "json: cannot unmarshal number 1 into field Metadata.guid of type string"},
        {R"(true)", "json: cannot unmarshal bool into value of type Application"},
    });
    check(Parse<CFError>, {{R"({"code": "1"})", "json: cannot unmarshal string into field CFError.code of type int"}});
    // With a member given twice, the null does not settle the matter: the second value is still
    // looked at, and its kind is what fails the read.
    check(Parse<Error>, {{R"({"error": null, "error": 1})", "json: cannot unmarshal number 1 into field Error.error of type string"}});
}

// A member that is absent or null leaves what the record held, except an optional
// list, map or record, which null empties; a nested record is read into what it held.
TEST(ModelsRead, NullAndMissingMembersOverAFilledRecord) {
    Policy p{"ENABLED", "p", 1, 2, std::vector<PolicyTrigger>{{}}, Schedules{"UTC", std::nullopt, std::nullopt}};
    // Calls from_json directly because it fills a record that already has contents; Parse returns
    // a new one and could not show what is kept.
    from_json(nlohmann::json::parse(R"({"policyState": null, "policyTriggers": null, "schedules": null})"), p);
    EXPECT_EQ(p, (Policy{"ENABLED", "p", 1, 2, std::nullopt, std::nullopt}));

    // One optional is named as null and the other is left out of the text: the map must be
    // emptied, the list of constraints must stay.
    DefaultValues d{std::vector<ValueConstraint>{{}}, std::map<std::string, List<std::string>>{{"a", std::nullopt}}};
    from_json(nlohmann::json::parse(R"({"AppType-Metric-Mapping": null})"), d);
    EXPECT_FALSE(d.AppTypeMetricMapping);
    EXPECT_TRUE(d.ValueConstraints);

    Application app{Metadata{"kept"}};
    // The metadata object is present but has no guid, so the old one survives. Schedules behaves
    // differently, as the next case shows.
    from_json(nlohmann::json::parse(R"({"metadata": {"other": 1}})"), app);
    EXPECT_EQ(app.Metadata.Guid, "kept");

    // A schedules member replaces the record it held: members it leaves out are empty.
    Policy q{"", "", 0, 0, std::nullopt, Schedules{"UTC", std::vector<RecurringSchedule>{}, std::nullopt}};
    from_json(nlohmann::json::parse(R"({"schedules": {"specificDate": []}})"), q);
    ASSERT_TRUE(q.Schedules);
    EXPECT_EQ(q.Schedules->Timezone, "");
    EXPECT_FALSE(q.Schedules->RecurringSchedule);

    // resources is not an optional list, so null has no empty state to put it in and leaves the
    // one application where it was; the count stays 2 likewise.
    AppsResponse apps{2, {Application{}}};
    from_json(nlohmann::json::parse(R"({"resources": null, "total_results": null})"), apps);
    EXPECT_EQ(apps, (AppsResponse{2, {Application{}}}));
}

}  // namespace
