// The typed parameter collection and the HL7 and ANSI X12 format catalogs.
#include "records/FormatIdentifiers.h"
#include "records/TarvikParamCollection.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// Appends an item through Add and fills its ID, value, required flag and display text, returning
// the item so callers can set more on it.
TTarvikParamCollItem& AddParam(TTarvikParamCollection& c, const std::string& id, const std::string& value,
                               bool required = false, const std::string& text = "") {
    TTarvikParamCollItem& item = c.Add();
    item.ID = id;
    item.SetValue(value);
    item.Required = required;
    item.DisplayText = text;
    return item;
}

TEST(ParamCollection, BuildsAndReadsNameValueLines) {
    TTarvikParamCollection c;
    AddParam(c, "PORT", "13000");
    AddParam(c, "SAVEPATH", "");
    // BuildStrings writes ID=value only for items whose value is not empty, so SAVEPATH is left
    // out. BuildString ends each line with CR LF.
    EXPECT_EQ(c.BuildStrings(), std::vector<std::string>{"PORT=13000"});
    EXPECT_EQ(c.BuildString(), "PORT=13000\r\n");
    EXPECT_EQ(c.Items(0).Owner, &c);

    // Identifiers differing only in case make one line: a later value wins, a later empty one removes it.
    AddParam(c, "port", "2000");
    EXPECT_EQ(c.BuildStrings(), std::vector<std::string>{"PORT=2000"});
    AddParam(c, "Port", "");
    EXPECT_TRUE(c.BuildStrings().empty());

    TTarvikParamCollection r;
    AddParam(r, "PORT", "1");
    AddParam(r, "SAVEPATH", "keep");
    // ReadFromString breaks lines at CR, LF or CR LF and matches IDs without regard to case.
    // Unknown IDs such as OTHER and EMPTY are ignored.
    r.ReadFromString("port=2000\r\nOTHER=x\nSAVEPATH\rEMPTY=");
    EXPECT_EQ(r.ItemByID("PORT").Value(), "2000");
    EXPECT_EQ(r.ItemByID("SAVEPATH").Value(), "keep"); // a line without '=' names nothing
    // ItemByID, unlike ReadFromString, compares case exactly: "PORT" is found but "port" throws.
    try {
        r.ItemByID("port");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Could not find Item: port");
    }
    int obj = 0;
    r.Items(1).Obj = &obj;
    EXPECT_EQ(r.GetItemByObj(&obj), &r.Items(1));
    // Item 0, whose Obj was never set, is the one that matches nullptr.
    EXPECT_EQ(r.GetItemByObj(nullptr), &r.Items(0));
}

TEST(ParamCollection, ValidityAndBooleans) {
    TTarvikParamCollection c;
    AddParam(c, "PORT", "13000", true, "TCP Port");
    AddParam(c, "SAVEPATH", "", true, "Save Path");
    std::string msg = "old";
    // A required item with an empty value fails the check, and the message is built from its
    // DisplayText, replacing the old text.
    EXPECT_FALSE(c.CheckValidity(msg));
    EXPECT_EQ(msg, "Save Path cannot be blank.  Please enter a value for it.");
    c.Items(1).SetValue(" ");
    // A single space counts as a value; on success the message is cleared.
    EXPECT_TRUE(c.CheckValidity(msg));
    EXPECT_EQ(msg, "");
    // AsBoolean is true only for exactly "T"; "t", "True", "1" and "" all read false.
    for (const auto& [text, value] : std::vector<std::pair<std::string, bool>>{
             {"T", true}, {"t", false}, {"True", false}, {"1", false}, {"", false}}) {
        c.Items(0).SetValue(text);
        EXPECT_EQ(c.Items(0).AsBoolean(), value) << text;
    }
    c.Items(0).SetAsBoolean(false);
    // SetAsBoolean(false) stores "F".
    EXPECT_EQ(c.Items(0).Value(), "F");
}

TEST(FormatIdentifiers, CatalogsHoldTheFormatsAndTheirOptions) {
    const THL7ConstsShared& hl7 = SharedHL7Consts();
    // Each call returns the same shared object.
    EXPECT_EQ(&hl7, &SharedHL7Consts());
    // ACK's parse and generate entries share a file type ID but have their own plug-in IDs and
    // descriptions.
    EXPECT_EQ(hl7.ACK.Parse.EDIFileTypeID, hl7.ACK.Generate.EDIFileTypeID);
    EXPECT_NE(hl7.ACK.Parse.PlugInID, hl7.ACK.Generate.PlugInID);
    EXPECT_NE(hl7.ACK.Parse.Description, hl7.ACK.Generate.Description);
    EXPECT_EQ(hl7.ACK.Parse.Options.Count(), 0u);
    EXPECT_EQ(hl7.ADT.Options.Count(), 4u);
    EXPECT_EQ(hl7.ORU.Options.Count(), 5u);
    EXPECT_EQ(hl7.ORM.FormatID, "HL7ORM");
    const TTarvikConstItemStr* alt = hl7.ORU.Options.GetItemByID("USEALTOBSERVATIONSTATUS");
    ASSERT_NE(alt, nullptr);
    // GetItemByID returns the same item that the member UseAlternateObservationText points at.
    EXPECT_EQ(alt, hl7.ORU.Options.UseAlternateObservationText);
    EXPECT_EQ(alt->Name, "Use Alternate Observation Status If Available");
    // GetItemID maps an option's display name to its ID.
    EXPECT_EQ(hl7.Shared.Options.GetItemID("Test Mode"), "TESTMODE");

    const auto& x12 = SharedANSIX12MainConsts();
    const auto& billing = SharedANSIX12BillingConsts();
    const std::vector<std::pair<std::string, std::string>> ids = {
        {x12.ANSI270.EDIFileTypeID, "ANSIX125010270"}, {x12.ANSI271.EDIFileTypeID, "ANSIX125010271"},
        {x12.ANSI999.EDIFileTypeID, "ANSIX125010999"}, {billing.ANSI276.EDIFileTypeID, "ANSIX12276"},
        {billing.ANSI277.EDIFileTypeID, "ANSIX12277"}, {billing.ANSI835.EDIFileTypeID, "ANSIX12835"},
        {billing.ANSI837.EDIFileTypeID, "ANSIX12837"}};
    for (const auto& [got, want] : ids)
        EXPECT_EQ(got, want);
    EXPECT_EQ(x12.Shared.Options.Count(), 6u);
    // find_first_not_of returns npos only when every character is a digit or upper-case A to F.
    for (const std::string* id : {&billing.ANSI276.PlugInID, &billing.ANSI837.PlugInID,
                                  &hl7.ACK.Parse.PlugInID}) // 32 upper-case hex digits
        EXPECT_EQ(id->find_first_not_of("0123456789ABCDEF"), std::string::npos) << *id;
}

} // namespace
} // namespace hv
