#include "plugins/partners/bold/BOLDDeployment.h"

#include <charconv>
#include <cstdlib>

namespace hv {

namespace {

void FromEnv(const char* name, std::string& value) {
    if (const char* v = std::getenv(name); v && *v)
        value = v;
}

void SecondsFromEnv(const char* name, int& value) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        return;
    int seconds = 0;
    const char* end = v + std::char_traits<char>::length(v);
    const auto r = std::from_chars(v, end, seconds);
    if (r.ec != std::errc() || r.ptr != end || seconds < 1 || seconds > 3600)
        throw Exception(std::string("Invalid ") + name + " '" + v +
                        "': whole seconds from 1 to 3600 expected");
    value = seconds;
}

} // namespace

TBOLDServiceSettings TBOLDServiceSettings::Defaults() {
    TBOLDServiceSettings s;
    s.Production = {BOLDProductionServiceUrl, "KandorIncProduction", "Tq7mVz2kLp9xRwN*731",
                    "3D7B0E61-C25F-4A93-8E06-7B1DA4C2E58F"};
    s.Test = {BOLDTestServiceUrl, "HalvaneStage", "Kormbi@lu*615", "7E19D4B2-A63C-4F08-9D71-E2C0B58A94F3"};
    s.Transport.ConnectTimeoutMs = 30000;
    s.Transport.LowSpeedTimeSec = 60;
    return s;
}

TBOLDServiceSettings TBOLDServiceSettings::FromEnvironment() {
    TBOLDServiceSettings s = Defaults();
    FromEnv("HVEDICLIENT_BOLD_PRODUCTION_URL", s.Production.Url);
    FromEnv("HVEDICLIENT_BOLD_PRODUCTION_USER", s.Production.UserName);
    FromEnv("HVEDICLIENT_BOLD_PRODUCTION_PASSWORD", s.Production.Password);
    FromEnv("HVEDICLIENT_BOLD_PRODUCTION_VENDOR_KEY", s.Production.VendorKey);
    FromEnv("HVEDICLIENT_BOLD_TEST_URL", s.Test.Url);
    FromEnv("HVEDICLIENT_BOLD_TEST_USER", s.Test.UserName);
    FromEnv("HVEDICLIENT_BOLD_TEST_PASSWORD", s.Test.Password);
    FromEnv("HVEDICLIENT_BOLD_TEST_VENDOR_KEY", s.Test.VendorKey);
    FromEnv("HVEDICLIENT_BOLD_CA_FILE", s.Transport.CAFile);
    int connect = s.Transport.ConnectTimeoutMs / 1000;
    SecondsFromEnv("HVEDICLIENT_BOLD_CONNECT_TIMEOUT", connect);
    s.Transport.ConnectTimeoutMs = connect * 1000;
    SecondsFromEnv("HVEDICLIENT_BOLD_STALL_TIMEOUT", s.Transport.LowSpeedTimeSec);
    return s;
}

} // namespace hv
