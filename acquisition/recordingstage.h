#ifndef VX4_ACQUISITION_RECORDINGSTAGE_H
#define VX4_ACQUISITION_RECORDINGSTAGE_H

#include <atomic>
#include <cstdint>

// The steps one recording has passed, as one value only reach() changes; a
// step is never taken back, and may follow any other (a Disconnect after a
// Stop). Thread-safe: the window, the recording's thread and the producer
// (through the resets) each pass the steps they see and read the rest.
class RecordingStage {
public:
    enum class Step_t : uint16_t {
        StartKnown = 1 << 0,     // where its rows begin is known: no reset asked, the reset came, or it never began
        Stopped = 1 << 1,        // the user's Stop: it stores on up to the Stop's end
        Withdrawn = 1 << 2,      // stopped before its reset came: none is made for it
        Disconnected = 1 << 3,   // a Disconnect: it ends where it stands, without the ring
        ConnectionLost = 1 << 4, // the connection was lost when the Disconnect came
        EndsNow = 1 << 5,        // a stop that ends it where it stands (Disconnect, the writer's end)
        StoresNothing = 1 << 6,  // the stop no longer waits for the disk
        FilesEndSet = 1 << 7,    // the thread has set where its files end (at the Stop)
        StoredAll = 1 << 8,      // it stores nothing more: no later reset waits for it
        Ended = 1 << 9,          // its thread has closed its files and told its labbook
        NeverBegan = 1 << 10,    // no row is its own: its reset came after its Stop, or never
        ReachedEnd = 1 << 11,    // it stored every row up to its end: its length, or its Stop's end
        Failed = 1 << 12,        // a file of it could not be made, opened or written
    };
    // Passing a step again changes nothing.
    void reach(Step_t step) { steps.fetch_or(bit(step), std::memory_order_acq_rel); }
    bool has(Step_t step) const { return (steps.load(std::memory_order_acquire) & bit(step)) != 0; }

private:
    static constexpr uint16_t bit(Step_t step) { return static_cast<uint16_t>(step); }
    std::atomic<uint16_t> steps{0};
};

#endif
