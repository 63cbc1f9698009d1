/*
 * Holds the UDS names and finds them by number: services, negative response codes, sub-functions
 * and data identifiers. Every table goes through one binary search, so rows must stay in ascending
 * order of value. An unknown number gives an empty view, which the callers in the decoder replace
 * by the number or a general word. The views point at string literals, so they stay valid for the
 * whole run of the program.
 */
#include "protocols/udsnames.h"

#include <algorithm>
#include <iterator>

namespace {

// One row type serves all tables: data identifiers such as 0xF190 need the 16 bits, and one-byte
// codes widen without loss.
struct Named {
    uint16_t value;
    std::string_view name;
};

// The table's length is deduced from the array, so a new row needs no count changed elsewhere.
template <size_t N>
std::string_view lookup(const Named (&table)[N], uint16_t value)
{
    // Finds the first row not below the value, which may be a larger neighbour or the end. A row
    // out of order could make itself or others impossible to find.
    const auto it = std::lower_bound(std::begin(table), std::end(table), value,
                                     [](const Named& named, uint16_t v) { return named.value < v; });
    // Both tests are needed: 0x12 among the services stops at 0x14 and must give nothing, and a
    // value above the last row leaves no row to read.
    return it != std::end(table) && it->value == value ? it->name : std::string_view();
}

// Sorted by value, as every table here.
constexpr Named SERVICES[] = {
    {0x10, "DiagnosticSessionControl"},
    {0x11, "ECUReset"},
    {0x14, "ClearDiagnosticInformation"},
    {0x19, "ReadDTCInformation"},
    {0x22, "ReadDataByIdentifier"},
    {0x23, "ReadMemoryByAddress"},
    {0x24, "ReadScalingDataByIdentifier"},
    {0x27, "SecurityAccess"},
    {0x28, "CommunicationControl"},
    {0x29, "Authentication"},
    {0x2A, "ReadDataByPeriodicIdentifier"},
    {0x2C, "DynamicallyDefineDataIdentifier"},
    {0x2E, "WriteDataByIdentifier"},
    {0x2F, "InputOutputControlByIdentifier"},
    {0x31, "RoutineControl"},
    {0x34, "RequestDownload"},
    {0x35, "RequestUpload"},
    {0x36, "TransferData"},
    {0x37, "RequestTransferExit"},
    {0x38, "RequestFileTransfer"},
    {0x3D, "WriteMemoryByAddress"},
    {0x3E, "TesterPresent"},
    {0x83, "AccessTimingParameter"},
    {0x84, "SecuredDataTransmission"},
    {0x85, "ControlDTCSetting"},
    {0x86, "ResponseOnEvent"},
    {0x87, "LinkControl"},
};

// These numbers overlap the services, 0x22 being ReadDataByIdentifier there and
// conditionsNotCorrect here, so the two tables must stay separate.
constexpr Named NEGATIVE_RESPONSES[] = {
    {0x10, "generalReject"},
    {0x11, "serviceNotSupported"},
    {0x12, "subFunctionNotSupported"},
    {0x13, "incorrectMessageLengthOrInvalidFormat"},
    {0x14, "responseTooLong"},
    {0x21, "busyRepeatRequest"},
    {0x22, "conditionsNotCorrect"},
    {0x24, "requestSequenceError"},
    {0x25, "noResponseFromSubnetComponent"},
    {0x26, "failurePreventsExecutionOfRequestedAction"},
    {0x31, "requestOutOfRange"},
    {0x33, "securityAccessDenied"},
    {0x34, "authenticationRequired"},
    {0x35, "invalidKey"},
    {0x36, "exceededNumberOfAttempts"},
    {0x37, "requiredTimeDelayNotExpired"},
    {0x70, "uploadDownloadNotAccepted"},
    {0x71, "transferDataSuspended"},
    {0x72, "generalProgrammingFailure"},
    {0x73, "wrongBlockSequenceCounter"},
    {0x78, "requestCorrectlyReceivedResponsePending"},
    {0x7E, "subFunctionNotSupportedInActiveSession"},
    {0x7F, "serviceNotSupportedInActiveSession"},
    {0x81, "rpmTooHigh"},
    {0x82, "rpmTooLow"},
    {0x83, "engineIsRunning"},
    {0x84, "engineIsNotRunning"},
    {0x85, "engineRunTimeTooLow"},
    {0x86, "temperatureTooHigh"},
    {0x87, "temperatureTooLow"},
    {0x88, "vehicleSpeedTooHigh"},
    {0x89, "vehicleSpeedTooLow"},
    {0x8A, "throttlePedalTooHigh"},
    {0x8B, "throttlePedalTooLow"},
    {0x8C, "transmissionRangeNotInNeutral"},
    {0x8D, "transmissionRangeNotInGear"},
    {0x8F, "brakeSwitchesNotClosed"},
    {0x90, "shifterLeverNotInPark"},
    {0x91, "torqueConverterClutchLocked"},
    {0x92, "voltageTooHigh"},
    {0x93, "voltageTooLow"},
};

// subFunctionText clears the top bit before the lookup, so it could never find a row of 0x80 or
// above in a sub-function table.
constexpr Named SESSIONS[] = {
    {0x01, "defaultSession"},
    {0x02, "programmingSession"},
    {0x03, "extendedDiagnosticSession"},
    {0x04, "safetySystemDiagnosticSession"},
};

// A reset type without a row is still shown by number: 11 60 reads "sub-function 60".
constexpr Named RESETS[] = {
    {0x01, "hardReset"},
    {0x02, "keyOffOnReset"},
    {0x03, "softReset"},
    {0x04, "enableRapidPowerShutDown"},
    {0x05, "disableRapidPowerShutDown"},
};

// Only some report types are named. 0x02 is also the one whose response the decoder sums up as a
// number of codes.
constexpr Named DTC_REPORTS[] = {
    {0x01, "reportNumberOfDTCByStatusMask"},
    {0x02, "reportDTCByStatusMask"},
    {0x03, "reportDTCSnapshotIdentification"},
    {0x04, "reportDTCSnapshotRecordByDTCNumber"},
    {0x06, "reportDTCExtDataRecordByDTCNumber"},
    {0x0A, "reportSupportedDTC"},
};

// Zero is a real value here, so only an empty name can mean unknown, not a zero number.
constexpr Named COMMUNICATION[] = {
    {0x00, "enableRxAndTx"},
    {0x01, "enableRxAndDisableTx"},
    {0x02, "disableRxAndEnableTx"},
    {0x03, "disableRxAndTx"},
};

constexpr Named ROUTINES[] = {
    {0x01, "startRoutine"},
    {0x02, "stopRoutine"},
    {0x03, "requestRoutineResults"},
};

// The name is the whole summary of a short request: 85 02 reads just "off".
constexpr Named DTC_SETTING[] = {
    {0x01, "on"},
    {0x02, "off"},
};

// Its one row still serves the flagged form: 3E 80 is looked up as 0x00 and reads
// "zeroSubFunction, no response wanted".
constexpr Named TESTER_PRESENT[] = {
    {0x00, "zeroSubFunction"},
};

// An identifier without a row is shown as its four digits alone, such as F185.
constexpr Named DATA_IDENTIFIERS[] = {
    {0xF180, "bootSoftwareIdentification"},
    {0xF181, "applicationSoftwareIdentification"},
    {0xF182, "applicationDataIdentification"},
    {0xF183, "bootSoftwareFingerprint"},
    {0xF184, "applicationSoftwareFingerprint"},
    {0xF186, "activeDiagnosticSession"},
    {0xF187, "vehicleManufacturerSparePartNumber"},
    {0xF188, "vehicleManufacturerECUSoftwareNumber"},
    {0xF189, "vehicleManufacturerECUSoftwareVersionNumber"},
    {0xF18A, "systemSupplierIdentifier"},
    {0xF18B, "ECUManufacturingDate"},
    {0xF18C, "ECUSerialNumber"},
    {0xF190, "VIN"},
    {0xF191, "vehicleManufacturerECUHardwareNumber"},
    {0xF192, "systemSupplierECUHardwareNumber"},
    {0xF193, "systemSupplierECUHardwareVersionNumber"},
    {0xF194, "systemSupplierECUSoftwareNumber"},
    {0xF195, "systemSupplierECUSoftwareVersionNumber"},
    {0xF197, "systemNameOrEngineType"},
    {0xF198, "repairShopCodeOrTesterSerialNumber"},
    {0xF199, "programmingDate"},
    {0xF19D, "ECUInstallationDate"},
    {0xF19E, "ODXFile"},
};

} // namespace

// Expects the request's number: 0x22 has a name, but the response byte 0x62 finds none until 0x40
// is taken off.
std::string_view udsServiceName(uint8_t requestSid)
{
    return lookup(SERVICES, requestSid);
}

std::string_view udsNegativeResponseName(uint8_t code)
{
    // For a code without a name the decoder writes "code" instead: 0x95 gives "negative: code
    // (95)".
    return lookup(NEGATIVE_RESPONSES, code);
}

// Decides how the decoder reads the second byte. If 0x22 were listed, the F1 of 22 F1 90 would be
// taken for a sub-function instead of half an identifier.
bool udsHasSubFunction(uint8_t requestSid)
{
    switch (requestSid) {
    case 0x10: case 0x11: case 0x19: case 0x27: case 0x28: case 0x29: case 0x2C:
    case 0x31: case 0x3E: case 0x83: case 0x85: case 0x86: case 0x87:
        return true;
    default:
        return false;
    }
}

std::string_view udsSubFunctionName(uint8_t requestSid, uint8_t subFunction)
{
    switch (requestSid) {
    case 0x10:
        return lookup(SESSIONS, subFunction);
    case 0x11:
        return lookup(RESETS, subFunction);
    case 0x19:
        return lookup(DTC_REPORTS, subFunction);
    case 0x27:
        // Odd levels ask for a seed, the next even one sends its key.
        if (subFunction == 0 || subFunction >= 0x7F)
            return {};
        // Values from 0x01 to 0x7E get here, and parity alone names them: 0x03 asks for a seed,
        // 0x04 sends the key. subFunctionText adds the level.
        return subFunction & 1 ? "requestSeed" : "sendKey";
    case 0x28:
        return lookup(COMMUNICATION, subFunction);
    case 0x31:
        return lookup(ROUTINES, subFunction);
    case 0x3E:
        return lookup(TESTER_PRESENT, subFunction);
    case 0x85:
        return lookup(DTC_SETTING, subFunction);
    // Services 0x29, 0x2C, 0x83, 0x86 and 0x87 have a sub-function but no table, so theirs are
    // shown by number.
    default:
        return {};
    }
}

std::string_view udsDataIdentifierName(uint16_t did)
{
    // Takes the full 16-bit number, high byte first on the bus: F1 90 is looked up as 0xF190 and
    // gives "VIN".
    return lookup(DATA_IDENTIFIERS, did);
}
