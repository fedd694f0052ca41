#pragma once
// Records that scripts share with host lists (note entries, version records): Lua and the lists each hold a
// std::shared_ptr, so collecting a box or a list never frees a record that the other still holds.
//
// A box of a shared record holds one reference (kept in the registry table "quorvel_shared" under the
// record's address) for as long as Lua owns the box; the class's collector, ReleaseShared, drops it.
#include <lua.hpp>

#include <atomic>
#include <memory>

namespace script {

// Records handed out through Share and not yet freed, per type (for leak checks).
template <class T>
struct SharedCount {
  static inline std::atomic<int> live{0};
};

// A shared record made from one the host gave up; counted while it lives.
template <class T>
std::shared_ptr<T> Share(std::unique_ptr<T> record) {
  if (!record) return nullptr;
  ++SharedCount<T>::live;
  return std::shared_ptr<T>(record.release(), [](T* object) {
    --SharedCount<T>::live;
    delete object;
  });
}

namespace detail {
// Pushes the box of `object` (already pushed under its type, at the top) with one reference of `owner`.
void KeepShared(lua_State* L, std::shared_ptr<void> owner);
// The reference kept for the object in the box at `index`; empty when there is none.
std::shared_ptr<void> FindShared(lua_State* L, int index);
}  // namespace detail

// The collector of classes of shared records: drops the box's reference.
int ReleaseShared(lua_State* L);

}  // namespace script
