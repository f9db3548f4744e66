// The terminal engine's events: one list from which the event numbers that
// hosts post (Korvo's session, vmodule) and the names ONEVENT accepts are made.
// Bit events are numbered 0..15 (one bit each in the run context's word).
#pragma once

#include "Qvg/QvgTypes.h"

// X(name, number), in the order of the compiler's event table.
#define KORVO_BIT_EVENT_LIST(X)                                                                    \
    X(EVKEY, 8)                                                                                    \
    X(EVTMR0, 2)                                                                                   \
    X(EVTMR1, 3)                                                                                   \
    X(EVTMR2, 12)                                                                                  \
    X(EVTMR3, 13)                                                                                  \
    X(EVCTRLC, 1)                                                                                  \
    X(EVUARTRX, 6)                                                                                 \
    X(EVPORTAPP, 10)                                                                               \
    X(EVPORTDIS, 11)                                                                               \
    X(EVTCPCONN, 9)                                                                                \
    X(EVTCPDISCON, 14)

// Events that arrive as messages.
#define KORVO_MESSAGE_EVENT_LIST(X) X(EVMSGAPP, 0)

enum EKorvoEVENT : UI16 {
#define KORVO_EVENT_ENUM(name, number) KORVO_##name = number,
    KORVO_BIT_EVENT_LIST(KORVO_EVENT_ENUM)
#undef KORVO_EVENT_ENUM
};

// The user timers' events, by timer index.
inline constexpr UI16 KORVO_TIMER_EVENTS[4] = {KORVO_EVTMR0, KORVO_EVTMR1, KORVO_EVTMR2,
                                               KORVO_EVTMR3};
