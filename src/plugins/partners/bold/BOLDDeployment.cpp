/*
 * Builds the registry settings the client is constructed with. Defaults gives the compiled-in
 * addresses, accounts, vendor keys and time-outs. FromEnvironment starts from those and lets each
 * HVEDICLIENT_BOLD_ variable that is set replace one of them.
 */
#include "plugins/partners/bold/BOLDDeployment.h"

#include "soap/SoapSettings.h"

#include <cstdlib>

namespace hv {

TBOLDServiceSettings TBOLDServiceSettings::Defaults() {
    TBOLDServiceSettings s;
    s.Production = {BOLDProductionServiceUrl, "KandorIncProduction", "Tq7mVz2kLp9xRwN*731",
                    "3D7B0E61-C25F-4A93-8E06-7B1DA4C2E58F"};
    s.Test = {BOLDTestServiceUrl, "HalvaneStage", "Kormbi@lu*615", "7E19D4B2-A63C-4F08-9D71-E2C0B58A94F3"};
    // The connect time-out is in milliseconds and the stall time-out in seconds. TimeoutMs for the
    // whole call is not set here, so it stays as TSoapTransportOptions initialises it.
    s.Transport.ConnectTimeoutMs = 30000;
    s.Transport.LowSpeedTimeSec = 60;
    return s;
}

TBOLDServiceSettings TBOLDServiceSettings::FromEnvironment() {
    TBOLDServiceSettings s = Defaults();
    soap::SettingFromEnv("HVEDICLIENT_BOLD_PRODUCTION_URL", s.Production.Url);
    soap::SettingFromEnv("HVEDICLIENT_BOLD_PRODUCTION_USER", s.Production.UserName);
    soap::SettingFromEnv("HVEDICLIENT_BOLD_PRODUCTION_PASSWORD", s.Production.Password);
    soap::SettingFromEnv("HVEDICLIENT_BOLD_PRODUCTION_VENDOR_KEY", s.Production.VendorKey);
    soap::SettingFromEnv("HVEDICLIENT_BOLD_TEST_URL", s.Test.Url);
    soap::SettingFromEnv("HVEDICLIENT_BOLD_TEST_USER", s.Test.UserName);
    soap::SettingFromEnv("HVEDICLIENT_BOLD_TEST_PASSWORD", s.Test.Password);
    soap::SettingFromEnv("HVEDICLIENT_BOLD_TEST_VENDOR_KEY", s.Test.VendorKey);
    soap::SettingFromEnv("HVEDICLIENT_BOLD_CA_FILE", s.Transport.CAFile);
    // The environment gives seconds while the field holds milliseconds. The default is divided by
    // 1000 before the lookup and the result multiplied back, so 30000 becomes 30, and a variable
    // set to 45 gives 45000.
    s.Transport.ConnectTimeoutMs =
        soap::SecondsFromEnv("HVEDICLIENT_BOLD_CONNECT_TIMEOUT", s.Transport.ConnectTimeoutMs / 1000) * 1000;
    s.Transport.LowSpeedTimeSec = soap::SecondsFromEnv("HVEDICLIENT_BOLD_STALL_TIMEOUT", s.Transport.LowSpeedTimeSec);
    s.Transport.TimeoutMs =
        soap::SecondsFromEnv("HVEDICLIENT_BOLD_TIMEOUT", s.Transport.TimeoutMs / 1000) * 1000;
    return s;
}

} // namespace hv
