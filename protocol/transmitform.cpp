/*
 * Maps the transmit form's texts to a CanFrame and back; both directions mark an identifier above
 * MAX_STANDARD_ID as extended, whatever the flag given.
 */
#include "protocol/transmitform.h"

#include "protocol/entrynumber.h"

#include <cstdio>

CanFrame frameFromTexts(const TransmitForm& form)
{
    CanFrame frame;
    frame.id = parseEntryNumber(form.identifier) & ID_MASK;
    // Counts down so that the first field found with text is the highest: text in fields 0 and 4
    // alone gives dlc 5, with bytes 1 to 3 as 0.
    for (int i = 7; i >= 0; --i) {
        frame.data[i] = static_cast<uint8_t>(parseEntryNumber(form.data[i]));
        if (frame.dlc == 0 && !form.data[i].empty())
            frame.dlc = static_cast<uint8_t>(i + 1);
    }
    if (form.extended || frame.id > MAX_STANDARD_ID)
        frame.flags = FRAME_EXTENDED;
    if (form.rtr)
        frame.flags |= FRAME_REMOTE;
    return frame;
}

TransmitForm textsForFrame(const CanFrame& frame)
{
    TransmitForm form;
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(frame.id));
    form.identifier = text;
    form.extended = frame.extended() || frame.id > MAX_STANDARD_ID;
    form.rtr = frame.remote();
    for (int i = 0; i < frame.dlc && i < MAX_DLC; ++i) {
        std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(frame.data[i]));
        form.data[i] = text;
    }
    return form;
}
