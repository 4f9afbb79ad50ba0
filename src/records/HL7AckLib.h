#pragma once
// HL7 acknowledgements: the acknowledgement of a message, whether a message is one, and whether it is
// positive. Stateless; every call parses its own message, so listeners and scripts may call at once.
#include <string>

namespace hv::records {

struct THL7MSHConstsMessageType {
    std::string ACK = "ACK";
    std::string ADT = "ADT";
    std::string ORU = "ORU";
    std::string ORM = "ORM";
    std::string VXU = "VXU^V04^VXU_V04";
};
struct THL7MSHConstsProcessingID {
    std::string Production = "P";
};
struct THL7MSHConsts {
    THL7MSHConstsMessageType MesssageType; // spelled so
    THL7MSHConstsProcessingID ProcessingID;
    std::string EncodingDefault = "^~\\&";
};
const THL7MSHConsts& HL7MSHConsts();

struct THL7MSAConstsAckCode {
    std::string CA = "CA";
    std::string CE = "CE";
    std::string CR = "CR";
    std::string AA = "AA";
    std::string AE = "AE";
    std::string AR = "AR";
};
struct THL7MSAConsts {
    THL7MSAConstsAckCode AcknowledgementCode;
};
const THL7MSAConsts& HL7MSAConsts();

class HL7AckLib {
public:
    HL7AckLib() = delete;
    // The acknowledgement (MSH and MSA, each ending with CR) of the message: sender and receiver
    // swapped, type ACK, code CA, the message's control ID whole in MSH-10 and MSA-2 (senders match
    // acknowledgements by it). Raises "Incoming HL7 has no records." and "First record is not expected
    // MSH type: actual=..." for text that is not a message. Text is the system's string (UTF-8).
    static std::string GenerateAckMessage(const std::string& AMessage);
    // More than one segment, an MSH and an MSA, and an MSH message type containing "ACK".
    static bool IsAckMessage(const std::string& AMessage);
    // The first MSA's code, trimmed, is CA or AA; raises "MSA segment could not be found in HL7.".
    static bool AckMessageValue(const std::string& AMessage);
};

} // namespace hv::records
