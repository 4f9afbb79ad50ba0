#include "records/HL7AckLib.h"

#include "foundation/Exception.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/TarvikLibText.h"
#include "records/TarvikHL7.h"

#include <ctime>

namespace hv::records {

namespace {

std::string NowYYYYMMDDHHNN() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M", &local);
    return text;
}

// Control IDs travel whole: a sender that finds its ID cut would send the message again.
void SetWhole(TClaimField* field, const std::string& raw) {
    field->SetEndPos(0);
    field->SetRawValue(raw);
}

// The first segment of that class, or null (the message's own look-up raises when there is none).
template <class R> R* First(const TTarvikHL7& message) {
    for (const auto& record : message.ClaimRecords())
        if (auto* r = dynamic_cast<R*>(record.get()))
            return r;
    return nullptr;
}

} // namespace

const THL7MSHConsts& HL7MSHConsts() {
    static const THL7MSHConsts consts;
    return consts;
}

const THL7MSAConsts& HL7MSAConsts() {
    static const THL7MSAConsts consts;
    return consts;
}

std::string HL7AckLib::GenerateAckMessage(const std::string& AMessage) {
    HV_TRACE_METHOD("GenerateAckMessage");
    TTarvikHL7 input;
    TTarvikHL7 output;
    output.AddCarriageReturn = false;
    output.Terminator = '\r';
    input.Parse(AMessage);
    if (input.ClaimRecords().empty())
        throw Exception("Incoming HL7 has no records.");
    auto* in = dynamic_cast<THL7MSH*>(input.ClaimRecords().front().get());
    if (!in)
        throw Exception("First record is not expected MSH type: actual=" +
                        std::string(input.ClaimRecords().front()->ClaimRecordName));
    auto* msh = output.Append<THL7MSH>();
    msh->EncodingCharacters()->SetRawValue(HL7MSHConsts().EncodingDefault);
    msh->SendingApplication()->SetRawValue(in->ReceivingApplication()->RawValue());
    msh->SendingFacility()->SetRawValue(in->ReceivingFacility()->RawValue());
    msh->ReceivingApplication()->SetRawValue(in->SendingApplication()->RawValue());
    msh->ReceivingFacility()->SetRawValue(in->SendingFacility()->RawValue());
    msh->DateTimeOfMessage()->SetRawValue(NowYYYYMMDDHHNN());
    msh->MessageType()->SetRawValue(HL7MSHConsts().MesssageType.ACK);
    const std::string controlID = in->MessageControlID()->RawValue();
    SetWhole(msh->MessageControlID(), controlID);
    msh->ProcessingID()->SetRawValue(in->ProcessingID()->RawValue());
    auto* msa = output.Append<THL7MSA>();
    msa->AcknowledgmentCode()->SetRawValue(HL7MSAConsts().AcknowledgementCode.CA);
    SetWhole(msa->MessageControlID(), controlID);
    return output.AsString();
}

bool HL7AckLib::IsAckMessage(const std::string& AMessage) {
    HV_TRACE_METHOD("IsAckMessage");
    TTarvikHL7 message;
    message.Parse(AMessage);
    bool result = false;
    auto* msh = First<THL7MSH>(message);
    if (message.ClaimRecords().size() > 1 && msh && First<THL7MSA>(message))
        result = msh->MessageType()->RawValue().find(HL7MSHConsts().MesssageType.ACK) != std::string::npos;
    CodeSite().Send("IsAckMessage Result", result ? "True" : "False");
    return result;
}

bool HL7AckLib::AckMessageValue(const std::string& AMessage) {
    HV_TRACE_METHOD("AckMessageValue");
    TTarvikHL7 message;
    message.Parse(AMessage);
    auto* msa = First<THL7MSA>(message);
    if (!msa)
        throw Exception("MSA segment could not be found in HL7.");
    const std::string code = TarvikLib::Trim(msa->AcknowledgmentCode()->RawValue());
    const bool result = code == HL7MSAConsts().AcknowledgementCode.CA || code == HL7MSAConsts().AcknowledgementCode.AA;
    CodeSite().Send("AckMessageValue Result", result ? "True" : "False");
    return result;
}

} // namespace hv::records
