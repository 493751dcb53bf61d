/*
 * Bundles what one process call works on: the block's length, its audio buffers and its event
 * lists. The status returned tells the host whether to go on calling.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio-buffer.h"
#include "events.h"

enum : int32_t {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};
using clap_process_status = int32_t;

struct clap_process {
    int64_t steady_time;
    uint32_t frames_count;
    const clap_event_transport* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};
using clap_process_t = clap_process;

static_assert(sizeof(clap_process) == (sizeof(void*) == 8 ? 64 : 40), "clap_process");
/* On 64 bits frames_count is padded to byte 16, three pointers reach 40 and two counts reach 48. */
static_assert(offsetof(clap_process, in_events) == (sizeof(void*) == 8 ? 48 : 32), "clap_process.in_events");
