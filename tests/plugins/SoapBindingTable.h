#pragma once
// A partner's Bind function and where it points the component, as a table: each row binds a new
// component without or with the service description and expects its address; then a description that
// cannot be read raises and leaves a given component's address as it was.
#include "PartnerFakePeer.h"
#include "soap/SoapRemoteInterface.h"

#include <gtest/gtest.h>

namespace hv::test {

struct TBindRow {
    bool UseWSDL;
    std::string Addr, Expected;
};

// bind(useWSDL, addr, rio) binds the partner's interface to rio; descriptionsRead is how many rows
// read a description from the fake.
template <class Bind>
void ExpectBindRows(const Bind& bind, const TSoapTransportOptions& transport, const std::vector<TBindRow>& rows,
                    const TPartnerFakePeer& fake, size_t descriptionsRead, const std::string& unreadableDescription) {
    for (const auto& row : rows) {
        auto rio = std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap11, transport);
        ASSERT_TRUE(bind(row.UseWSDL, row.Addr, rio));
        EXPECT_EQ(rio->Endpoint.Url, row.Expected) << row.UseWSDL << " " << row.Addr;
    }
    EXPECT_EQ(fake.Entries("description").size(), descriptionsRead);
    auto kept = std::make_shared<TSoapRemoteInterface>(TSoapVersion::Soap11, transport);
    kept->Endpoint.Url = "http://kept.invalid/";
    EXPECT_THROW(bind(true, unreadableDescription, kept), ESoapHttpError);
    EXPECT_EQ(kept->Endpoint.Url, "http://kept.invalid/");
}

} // namespace hv::test
