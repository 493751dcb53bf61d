/*
 * Lays out the events a host and a plug-in exchange, in a binary layout both sides must share. The
 * event structs here start with the same header, so a list can hand out plain header pointers, and
 * the reader checks space_id, type and size before casting to the full struct. Lists are read by
 * index through size and get, and written through try_push.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "id.h"
#include "private/macros.h"

struct clap_event_header {
    uint32_t size;  // of the whole event
    uint32_t time;  // sample offset in the block
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};
using clap_event_header_t = clap_event_header;

constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum : uint32_t { CLAP_EVENT_IS_LIVE = 1 << 0, CLAP_EVENT_DONT_RECORD = 1 << 1 };

enum : uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Padding after param_id and after key puts value at byte 48 on 64 bits, which the assertions
// below hold fixed.
struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};
using clap_event_param_value_t = clap_event_param_value;

struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
};
using clap_event_param_gesture_t = clap_event_param_gesture;

struct clap_event_transport;

// The functions take the list itself, which is how they reach ctx.
struct clap_input_events {
    void* ctx;
    uint32_t(CLAP_ABI* size)(const clap_input_events* list);
    const clap_event_header_t*(CLAP_ABI* get)(const clap_input_events* list, uint32_t index);
};
using clap_input_events_t = clap_input_events;

struct clap_output_events {
    void* ctx;
    bool(CLAP_ABI* try_push)(const clap_output_events* list, const clap_event_header_t* event);
};
using clap_output_events_t = clap_output_events;

static_assert(sizeof(clap_event_header) == 16, "clap_event_header");
static_assert(sizeof(clap_event_param_value) == (sizeof(void*) == 8 ? 56 : 48), "clap_event_param_value");
static_assert(offsetof(clap_event_param_value, value) == (sizeof(void*) == 8 ? 48 : 40), "param value");
static_assert(sizeof(clap_input_events) == 3 * sizeof(void*), "clap_input_events");
