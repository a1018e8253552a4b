// A per-thread record list with a bound: past its record or byte cap the oldest records are
// dropped and counted. The newest record is always kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace marvex_runtime {

template <class Record>
struct Drained {
    std::vector<Record> records;  // oldest first
    uint64_t dropped = 0;         // records dropped for the bound since the last take
};

// `ByteSize` gives the bytes a record's texts hold.
template <class Record, class ByteSize>
class BoundedLog {
public:
    BoundedLog(size_t max_records, size_t max_bytes) : max_records_(max_records), max_bytes_(max_bytes) {}

    void push(Record r) {
        bytes_ += ByteSize{}(r);
        records_.push_back(std::move(r));
        while (records_.size() > 1 && (records_.size() > max_records_ || bytes_ > max_bytes_)) {
            bytes_ -= ByteSize{}(records_.front());
            records_.pop_front();
            ++dropped_;
        }
    }

    Drained<Record> take() {
        Drained<Record> out{{std::make_move_iterator(records_.begin()), std::make_move_iterator(records_.end())},
                            dropped_};
        records_.clear();
        bytes_ = 0;
        dropped_ = 0;
        return out;
    }

private:
    size_t max_records_;
    size_t max_bytes_;
    std::deque<Record> records_;
    size_t bytes_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace marvex_runtime
