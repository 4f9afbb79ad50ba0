/*
 * Declares three catalogs, one per family of formats. Each catalog is a TTarvikConst that holds
 * one struct per message or transaction, made of plain strings, and for most of them an options
 * object. Option objects derive from TFormatOptions and register every item through Option in
 * default member initializers, so items join the list in declaration order while the object is
 * being constructed. The accessor functions return one static instance of each catalog, and
 * callers only ever see it through const references.
 */
#pragma once
// The catalogs of HL7 and ANSI X12 format identifiers: file-type identifiers of EDI files, server
// plug-in identifiers, descriptions, and the keys and captions of each format's options. Each is built
// once, on first use, and only read afterwards.
#include "foundation/text/TarvikConsts.h"

#include <string>

namespace hv {

// An option list whose items are also reachable by name.
class TFormatOptions : public TTarvikConstListStr {
protected:
    // Passes the key and caption to AddItem and keeps the item pointer it returns. Because members
    // call this from their default initializers, it runs once per option for every list that is
    // constructed.
    const TTarvikConstItemStr* Option(const char* id, const char* name) { return AddItem(id, name); }
};

// --- HL7 ---------------------------------------------------------------------------------------------

class THL7ConstsSharedACKParseOptions : public TFormatOptions {};

class THL7ConstsSharedACKGenerateOptions : public TFormatOptions {
public:
    // Two options, keyed ACKCODE and NACKCODE; the parse-side options class declares none.
    const TTarvikConstItemStr* AckCode = Option("ACKCODE", "Ack Code");
    const TTarvikConstItemStr* NackCode = Option("NACKCODE", "Nack Code");
};

class THL7ConstsSharedADTOptions : public TFormatOptions {
public:
    // Keys are upper-case words and captions are free text. PV1PatientLocation's caption names
    // PV1-3, which the HL7 catalogue holds as PV1 item 4, because it counts the segment name as
    // item 1.
    const TTarvikConstItemStr* SingleMessagePerFile = Option("SINGLEMESSAGEPERFILE", "Only one message per file");
    const TTarvikConstItemStr* IncludeEVN = Option("INCLUDEEVN", "Include EVN segment");
    const TTarvikConstItemStr* IncludePV1 = Option("INCLUDEPV1", "Include PV1 segment");
    const TTarvikConstItemStr* PV1PatientLocation = Option("PV1PATIENTLOCATION", "Patient Location (PV1-3)");
};

class THL7ConstsSharedORUOptions : public TFormatOptions {
public:
    const TTarvikConstItemStr* GroupByPatient = Option("GROUPBYPATIENT", "Group results by patient");
    const TTarvikConstItemStr* ReportStatusInObjectTitle =
        Option("REPORTSTATUSINOBJECTTITLE", "Show report status in object title");
    const TTarvikConstItemStr* UseAlternateObservationText =
        Option("USEALTOBSERVATIONSTATUS", "Use Alternate Observation Status If Available");
    const TTarvikConstItemStr* SkipDNROBX = Option("SKIPDNROBX", "Skip OBX records with a value of 'DNR'");
    const TTarvikConstItemStr* CustomObjectTitle = Option("CUSTOMOBJECTTITLE", "Custom object title");
};

class THL7ConstsSharedORMOptions : public TFormatOptions {
public:
    const TTarvikConstItemStr* AccountNumberInPID18 = Option("ACCTNUMPID18", "Account number in PID 18.1");
    const TTarvikConstItemStr* AccountNumberPV1 = Option("ACCTNUMPV1", "Account Number in PV 1.3");
};

class THL7ConstsSharedSharedOptions : public TFormatOptions {
public:
    // These options are shared by the HL7 formats; their captions name MSH fields 3 to 6, which
    // are items 3 to 6 of the MSH rows.
    const TTarvikConstItemStr* SendingApplication = Option("SENDAPP", "Sending Application (MSH-3)");
    const TTarvikConstItemStr* SendingFacility = Option("SENDFAC", "Sending Facility (MSH-4)");
    const TTarvikConstItemStr* ReceivingApplication = Option("RECVAPP", "Receiving Application (MSH-5)");
    const TTarvikConstItemStr* ReceivingFacility = Option("RECVFAC", "Receiving Facility (MSH-6)");
    // The key TESTMODE also appears in the X12 shared options. The two keys live in separate
    // lists, so they do not meet in one lookup.
    const TTarvikConstItemStr* TestMode = Option("TESTMODE", "Test Mode");
};

struct THL7ConstsSharedACKParse {
    // ACK parse and generate share EDIFileTypeID "HL7ACK". PlugInID and Description are what tell
    // them apart.
    std::string PlugInID = "6E9C272D317F4E888B92326E622ADD8E";
    std::string Description = "HL7 ACK (Incoming)";
    std::string EDIFileTypeID = "HL7ACK";
    THL7ConstsSharedACKParseOptions Options;
};

struct THL7ConstsSharedACKGenerate {
    std::string PlugInID = "D65B17CA46DF442592BEC8085CC705FB";
    std::string Description = "HL7 ACK (Outgoing)";
    std::string EDIFileTypeID = "HL7ACK";
    THL7ConstsSharedACKGenerateOptions Options;
};

struct THL7ConstsServerACK {
    THL7ConstsSharedACKParse Parse;
    THL7ConstsSharedACKGenerate Generate;
};

struct THL7ConstsSharedADT {
    // ADT, ORU and ORM carry a FormatID and a description, with no plug-in identifier or EDI file
    // type.
    std::string FormatID = "HL7ADT";
    std::string Description = "HL7 ADT (Demographics)";
    THL7ConstsSharedADTOptions Options;
};

struct THL7ConstsSharedORU {
    std::string FormatID = "HL7ORU";
    std::string Description = "HL7 ORU (Results)";
    THL7ConstsSharedORUOptions Options;
};

struct THL7ConstsSharedORM {
    std::string FormatID = "HL7ORM";
    std::string Description = "HL7 ORM (Orders)";
    THL7ConstsSharedORMOptions Options;
};

struct THL7ConstsSharedShared {
    THL7ConstsSharedSharedOptions Options;
};

class THL7ConstsShared : public TTarvikConst {
public:
    // The whole tree is built by the static in SharedHL7Consts. Each option list fills itself
    // while this constructor runs.
    THL7ConstsServerACK ACK;
    THL7ConstsSharedADT ADT;
    THL7ConstsSharedORU ORU;
    THL7ConstsSharedORM ORM;
    THL7ConstsSharedShared Shared;
};

// --- ANSI X12 5010 eligibility ---------------------------------------------------------------------

struct TANSIX12MainConstsSharedTransaction {
    std::string Description;
    std::string EDIFileTypeID;
};
struct TANSIX12MainConstsShared270 : TANSIX12MainConstsSharedTransaction {
    // The 5010 transactions pass description and EDI file type through the base's aggregate
    // initializer, in that member order. They have no plug-in identifier.
    TANSIX12MainConstsShared270() : TANSIX12MainConstsSharedTransaction{"ANSI X12 5010 270 (Eligibility Request)", "ANSIX125010270"} {}
};
struct TANSIX12MainConstsShared271 : TANSIX12MainConstsSharedTransaction {
    TANSIX12MainConstsShared271() : TANSIX12MainConstsSharedTransaction{"ANSI X12 5010 271 (Eligibility Response)", "ANSIX125010271"} {}
};
struct TANSIX12MainConstsShared999 : TANSIX12MainConstsSharedTransaction {
    TANSIX12MainConstsShared999()
        : TANSIX12MainConstsSharedTransaction{"ANSI X12 5010 999 (Functional Acknowledgement)", "ANSIX125010999"} {}
};

class TANSIX12MainConstsSharedSharedOptions : public TFormatOptions {
public:
    // Envelope options for X12. The captions name the ISA and GS elements each value goes into.
    const TTarvikConstItemStr* SecurityInformation = Option("SECURITYINFO", "Security Information (ISA04)");
    const TTarvikConstItemStr* InterchangeSenderID = Option("INTSENDERID", "Interchange Sender ID (ISA06)");
    const TTarvikConstItemStr* InterchangeReceiverID = Option("INTRECEIVERID", "Interchange Receiver ID (ISA08)");
    const TTarvikConstItemStr* ApplicationSendersCode = Option("APPSENDERSCODE", "Application Senders Code (GS02)");
    const TTarvikConstItemStr* ApplicationReceiversCode =
        Option("APPRECEIVERSCODE", "Application Receivers Code (GS03)");
    const TTarvikConstItemStr* TestMode = Option("TESTMODE", "Test Mode");
};

struct TANSIX12MainConstsSharedShared {
    TANSIX12MainConstsSharedSharedOptions Options;
};

class TANSIX12MainConstsSharedServer : public TTarvikConst {
public:
    TANSIX12MainConstsShared270 ANSI270;
    TANSIX12MainConstsShared271 ANSI271;
    TANSIX12MainConstsShared999 ANSI999;
    TANSIX12MainConstsSharedShared Shared;
};

// --- ANSI X12 billing -------------------------------------------------------------------------------

struct TANSIX12BillingConstsSharedTransaction {
    // The billing entries below are brace-initialized in member order: plug-in identifier,
    // description, EDI file type identifier.
    std::string PlugInID;
    std::string Description;
    std::string EDIFileTypeID;
};

using TANSIX12BillingConstsShared276 = TANSIX12BillingConstsSharedTransaction;
using TANSIX12BillingConstsShared277 = TANSIX12BillingConstsSharedTransaction;
using TANSIX12BillingConstsShared835 = TANSIX12BillingConstsSharedTransaction;
using TANSIX12BillingConstsShared837 = TANSIX12BillingConstsSharedTransaction;

class TANSIX12BillingConstsSharedServer : public TTarvikConst {
public:
    // The four billing transactions are one struct under four aliases, so they differ only in the
    // values given here.
    TANSIX12BillingConstsShared276 ANSI276{"03729FA0C0CE4EF0A165AD75B8EE3EA7", "ANSI X12 276", "ANSIX12276"};
    TANSIX12BillingConstsShared277 ANSI277{"A2CB2440C8EF4525B226D23956607187", "ANSI X12 277", "ANSIX12277"};
    TANSIX12BillingConstsShared835 ANSI835{"3CD028334576493FB88C932C6528076E", "ANSI X12 835", "ANSIX12835"};
    TANSIX12BillingConstsShared837 ANSI837{"B412BC35E4484F2DA414CC7927645996", "ANSI X12 837", "ANSIX12837"};
};

// The process-wide catalogs, built on first use (thread-safe) and kept to the end.
const THL7ConstsShared& SharedHL7Consts();
const TANSIX12MainConstsSharedServer& SharedANSIX12MainConsts();
const TANSIX12BillingConstsSharedServer& SharedANSIX12BillingConsts();

} // namespace hv
