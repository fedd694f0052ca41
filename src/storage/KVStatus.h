#pragma once
// Results of the store's operations.

namespace storage {

inline constexpr int kOk = 0;
// The database reported a failure (the details are printed or logged where it happened).
inline constexpr int kFailed = 1;
// Nothing was done: a position outside a list, a value that is not an integer, an overflow.
inline constexpr int kRejected = 2;

}  // namespace storage
