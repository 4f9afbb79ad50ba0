// The identifiers of the client's local interfaces: each a GUID in its standard text form, none
// shared (a copied identifier would let one interface be taken for another), and the names that
// only stand for another type are that type.
#include "client/AppUpdateHelper.h"
#include "client/ClientChannel.h"
#include "client/ProfileSlot.h"
#include "foundation/config/TarvikEncryption.h"
#include "foundation/io/TarvikCompression.h"
#include "foundation/text/Guid.h"
#include "records/FlatFile.h"
#include "script/engine/EDIClientScriptEngineCallback.h"

#include <gtest/gtest.h>

#include <set>
#include <type_traits>

namespace hv {
namespace {

static_assert(std::is_same_v<records::TTarvikFlatFileRecordWithIDClassList::value_type,
                             records::TTarvikFlatFileRecordWithIDClass>);
static_assert(std::is_same_v<records::TTarvikFlatFileRecordWithIDClass, const records::TRecordClass*>);
static_assert(std::is_same_v<TProfileExtList::value_type, std::shared_ptr<TProfileSlot>>);

TEST(LocalInterfaceIDs, EachIsAGuidInStandardFormAndNoneIsShared) {
    const std::pair<const char*, const char*> ids[] = {
        {"ITarvikEncryption", ITarvikEncryption::IID},
        {"ITarvikCompressionCallbackIntf", ITarvikCompressionCallbackIntf::IID},
        {"ITarvikCompressionCompressIntf", ITarvikCompressionCompressIntf::IID},
        {"ITarvikCompressionDecompressIntf", ITarvikCompressionDecompressIntf::IID},
        {"ITarvikFlatFileCallback", records::ITarvikFlatFileCallback::IID},
        {"IEDIClientScriptEngineCallback", IEDIClientScriptEngineCallback::IID},
        {"ITarvikAppUpdateHelperCallback", ITarvikAppUpdateHelperCallback::IID},
        {"ITarvikServerToClientFileTransferQueueSvcHelperCallback",
         ITarvikServerToClientFileTransferQueueSvcHelperCallback::IID},
    };
    std::set<std::string> seen;
    for (const auto& [name, iid] : ids) {
        TGUID guid{};
        ASSERT_TRUE(TryStringToGUID(iid, guid)) << name;
        EXPECT_EQ(GUIDToString(guid), iid) << name; // braces, upper case, as the system writes them
        EXPECT_TRUE(seen.insert(iid).second) << name << " shares " << iid;
    }
}

TEST(LocalInterfaceIDs, PracticeServerEnvelopeMarkerIsTheSharedConstant) {
    EXPECT_STREQ(TCommunicationEndpointIncludeSharedConsts::AESEnvelopeMarker, "SfbykiuRiepxuTkmdetrdki");
    EXPECT_EQ(AESEnvelopeMarker, TCommunicationEndpointIncludeSharedConsts::AESEnvelopeMarker);
}

} // namespace
} // namespace hv
