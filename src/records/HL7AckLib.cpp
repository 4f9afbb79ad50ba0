#include "records/HL7AckLib.h"

#include "foundation/Exception.h"
#include "foundation/logging/CodeSite.h"
#include "foundation/text/TarvikLibText.h"
#include "records/TarvikHL7.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string_view>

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

// A message may declare other delimiters in its MSH ("MSH#^~\\&#..."); the model splits at the
// default ones. The message's own delimiters are swapped with the defaults (a one-to-one mapping of
// bytes, so every other byte survives the round trip), the message is parsed and answered with the
// defaults, and the answer is swapped back: the sender gets its acknowledgement in its own delimiters.
class TDelimiterSwap {
public:
    explicit TDelimiterSwap(const std::string& message) {
        for (int c = 0; c < 256; ++c)
            FTo[c] = FBack[c] = static_cast<char>(c);
        std::string_view line = message;
        for (size_t at = 0; at < message.size();) {
            const size_t end = std::min(message.find_first_of("\r\n", at), message.size());
            if (message.compare(at, 3, "MSH") == 0) {
                line = std::string_view(message).substr(at, end - at);
                break;
            }
            at = end + 1;
            line = {};
        }
        if (line.size() < 4)
            return;
        const std::string_view defaults = "|^~\\&";
        std::string declared(1, line[3]);
        const size_t encEnd = std::min(line.find(line[3], 4), line.size());
        declared += line.substr(4, std::min<size_t>(encEnd - 4, 4));
        const std::string_view wanted = defaults.substr(0, declared.size());
        if (declared == wanted)
            return;
        for (size_t i = 0; i < declared.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(declared[i]);
            // Letters, digits and '.' appear in the answer's own text (ACK, CA, 2.3, the date).
            if (c <= ' ' || std::isalnum(c) || c == '.' || c >= 0x7F ||
                declared.find(declared[i], i + 1) != std::string::npos)
                return;
        }
        // declared[i] -> wanted[i]; the defaults that are not declared take the declared ones that are not
        // defaults, in order, so that the mapping stays one to one.
        std::string freeTargets, freeSources;
        for (char c : wanted)
            if (declared.find(c) == std::string::npos)
                freeSources += c;
        for (char c : declared)
            if (wanted.find(c) == std::string::npos)
                freeTargets += c;
        for (size_t i = 0; i < declared.size(); ++i)
            Map(declared[i], wanted[i]);
        for (size_t i = 0; i < freeSources.size(); ++i)
            Map(freeSources[i], freeTargets[i]);
        FActive = true;
    }
    std::string To(std::string text) const { return Apply(std::move(text), FTo); }
    std::string Back(std::string text) const { return Apply(std::move(text), FBack); }

private:
    void Map(char from, char to) {
        FTo[static_cast<unsigned char>(from)] = to;
        FBack[static_cast<unsigned char>(to)] = from;
    }
    std::string Apply(std::string text, const char* table) const {
        if (FActive)
            for (char& c : text)
                c = table[static_cast<unsigned char>(c)];
        return text;
    }
    bool FActive = false;
    char FTo[256];
    char FBack[256];
};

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
    const TDelimiterSwap swap(AMessage);
    input.Parse(swap.To(AMessage));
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
    return swap.Back(output.AsString());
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
    const bool result =
        code == HL7MSAConsts().AcknowledgementCode.CA || code == HL7MSAConsts().AcknowledgementCode.AA;
    CodeSite().Send("AckMessageValue Result", result ? "True" : "False");
    return result;
}

} // namespace hv::records
