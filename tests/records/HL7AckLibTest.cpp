// HL7 acknowledgements: generation, recognition and judging, as a table of messages.
#include "records/HL7AckLib.h"

#include "foundation/Exception.h"

#include <gtest/gtest.h>

namespace hv::records {
namespace {

// The acknowledgement with its twelve-digit time replaced by T.
std::string AckWithoutTime(const std::string& message) {
    std::string text = HL7AckLib::GenerateAckMessage(message);
    const auto delimiter = [](char c) { return c == '|' || c == '#' || c == '*'; };
    for (size_t i = 0; i < text.size(); ++i) {
        if (!delimiter(text[i]))
            continue;
        size_t end = i + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end - i - 1 == 12 && end < text.size() && delimiter(text[end])) {
            text.replace(i + 1, 12, "T");
            i += 2; // past the closing delimiter, which does not open the next time
        }
    }
    return text;
}

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

TEST(HL7AckLib, GeneratesTheAcknowledgementOfTheFirstHeader) {
    const std::string id36 = "123e4567-e89b-12d3-a456-426614174000";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"MSH|^~\\&|SAPP|SFAC|RAPP|RFAC|20240101120000||ORU^R01|CTRL1|P|2.3\rPID|1",
         "MSH|^~\\&|RAPP|RFAC|SAPP|SFAC|T||ACK|CTRL1|P|2.3\rMSA|CA|CTRL1\r"},
        // no control ID: MSA|CA; the header keeps its empty item 10
        {"MSH|^~\\&|A|B|C|D|20240101||ORU^R01||P|2.5", "MSH|^~\\&|C|D|A|B|T||ACK||P|2.3\rMSA|CA\r"},
        // nothing after the type: every item up to the version is still there
        {"MSH|^~\\&|A|B|C|D|20240101||ADT^A01", "MSH|^~\\&|C|D|A|B|T||ACK|||2.3\rMSA|CA\r"},
        // a 36-character control ID travels whole in both segments
        {"MSH|^~\\&|A|B|C|D|1||ORU^R01|" + id36 + "|P|2.3",
         "MSH|^~\\&|C|D|A|B|T||ACK|" + id36 + "|P|2.3\rMSA|CA|" + id36 + "\r"},
        // an unknown Z segment before the header is skipped; the first of two headers counts
        {"ZQQ|x\nMSH|^~\\&|A|B|C|D|1||ORU|ONE|P|2.3\r\nMSH|^~\\&|E|F|G|H|1||ORU|TWO|P|2.3",
         "MSH|^~\\&|C|D|A|B|T||ACK|ONE|P|2.3\rMSA|CA|ONE\r"},
        // components travel whole
        {"MSH|^~\\&|A^1^ISO|B|C|D|1||ORU|X|P^T|2.3", "MSH|^~\\&|C|D|A^1^ISO|B|T||ACK|X|P^T|2.3\rMSA|CA|X\r"},
        // the message's own delimiters: answered in them, routing and control ID as for any other
        {"MSH#^~\\&#SAPP#SFAC#RAPP#RFAC#20240101120000##ORU^R01#CTRL1#P#2.3\rPID#1",
         "MSH#^~\\&#RAPP#RFAC#SAPP#SFAC#T##ACK#CTRL1#P#2.3\rMSA#CA#CTRL1\r"},
        // ... components too; the default delimiters are plain data there and come back as they were
        {"MSH*!~\\&*A|1!ISO*B*C*D*1**ORU!R01*X^Y*P*2.3",
         "MSH*!~\\&*C*D*A|1!ISO*B*T**ACK*X^Y*P*2.3\rMSA*CA*X^Y\r"},
    };
    for (const auto& [message, ack] : rows)
        EXPECT_EQ(AckWithoutTime(message), ack) << message;

    EXPECT_EQ(ErrorOf([] { HL7AckLib::GenerateAckMessage(""); }), "Incoming HL7 has no records.");
    EXPECT_EQ(ErrorOf([] { HL7AckLib::GenerateAckMessage("not hl7 at all"); }),
              "Incoming HL7 has no records.");
    EXPECT_EQ(ErrorOf([] { HL7AckLib::GenerateAckMessage("FHS|^~\\&|A\rMSH|^~\\&|A"); }),
              "First record is not expected MSH type: actual=FHS");
    EXPECT_EQ(ErrorOf([] { HL7AckLib::GenerateAckMessage("BHS|^~\\&|A\rMSH|^~\\&|A"); }),
              "First record is not expected MSH type: actual=BHS");
}

TEST(HL7AckLib, RecognisesAndJudgesAcknowledgements) {
    const std::vector<std::pair<std::string, bool>> isAck = {
        {"MSH|^~\\&|A|B|C|D|1||ACK|X|P|2.3", false},
        {"MSH|^~\\&|A|B|C|D|1||ORU^R01|X|P|2.3\rMSA|CA|X", false},
        {"MSH|^~\\&|A|B|C|D|1||ACK|X|P|2.3\rMSA|CA|X", true},
        {"MSH|^~\\&|A|B|C|D|1||ACK^R01|X|P|2.3\rMSA|AE|X", true},
        {"MSH|^~\\&|A|B|C|D|1||XACK|X|P|2.3\rMSA|AE|X", true},
        {"MSH|^~\\&|A|B|C|D|1||ack|X|P|2.3\rMSA|CA|X", false},
        {"MSA|CA|X\rPID|1", false},
        {"", false},
    };
    for (const auto& [message, expected] : isAck)
        EXPECT_EQ(HL7AckLib::IsAckMessage(message), expected) << message;

    const std::vector<std::pair<std::string, bool>> value = {{"CA", true},  {"AA", true},  {" AA ", true},
                                                             {"AE", false}, {"AR", false}, {"CE", false},
                                                             {"CR", false}, {"ca", false}, {"", false}};
    for (const auto& [code, expected] : value)
        EXPECT_EQ(HL7AckLib::AckMessageValue("MSH|^~\\&|A|B|C|D|1||ACK|X|P|2.3\rMSA|" + code + "|X"),
                  expected)
            << code;
    EXPECT_EQ(ErrorOf([] { HL7AckLib::AckMessageValue("MSH|^~\\&|A|B|C|D|1||ACK|X|P|2.3"); }),
              "MSA segment could not be found in HL7.");
}

} // namespace
} // namespace hv::records
