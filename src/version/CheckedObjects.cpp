#include "version/CheckedObjects.h"

#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/FileUtil.h"
#include "version/GitHandles.h"
#include "version/PackIndex.h"

namespace version::git {
namespace {

// libgit2 reads a loose object's header from its first 64 inflated bytes.
constexpr size_t kMaxHeader = 64;
// The priorities libgit2 gives its own loose and pack backends (the higher is asked first).
constexpr int kLoosePriority = 1, kPackedPriority = 2;

bool IsLooseType(uint64_t type) {
  return type == GIT_OBJECT_COMMIT || type == GIT_OBJECT_TREE || type == GIT_OBJECT_BLOB || type == GIT_OBJECT_TAG;
}

// The total inflated size the header at the start of a usual loose object announces: header and body.
std::optional<uint64_t> HeaderTotal(std::string_view head) {
  const size_t space = head.find(' '), end = head.find('\0');
  if (space == std::string_view::npos || end == std::string_view::npos || end < space + 2) return std::nullopt;
  const std::string type(head.substr(0, space));
  if (!IsLooseType(git_object_string2type(type.c_str()))) return std::nullopt;
  uint64_t size = 0;
  for (const char digit : head.substr(space + 1, end - space - 1)) {
    if (digit < '0' || digit > '9' || size > kMaxFileRead) return std::nullopt;
    size = size * 10 + static_cast<uint64_t>(digit - '0');
  }
  if (size > kMaxFileRead) return std::nullopt;
  return end + 1 + size;
}

// Inflates the zlib stream `data`, which must end exactly where `data` ends. `total`, when known, is what it
// must inflate to; otherwise it begins with the usual header, which tells. What it inflates to goes to `out`
// when given.
std::string StreamFault(std::string_view data, std::optional<uint64_t> total, std::string* out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return "it cannot be inflated";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  unsigned char chunk[16384];
  std::string head;
  uint64_t made = 0;
  std::string fault;
  int rc = Z_OK;
  if (out && total) out->reserve(*total);
  while (rc == Z_OK && fault.empty()) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    rc = inflate(&stream, Z_NO_FLUSH);
    const size_t got = sizeof chunk - stream.avail_out;
    made += got;
    if (!total) {
      head.append(reinterpret_cast<const char*>(chunk), std::min(got, kMaxHeader - head.size()));
      if (head.find('\0') != std::string::npos || head.size() == kMaxHeader || rc == Z_STREAM_END) {
        total = HeaderTotal(head);
        if (!total) fault = "its header is damaged";
        else if (out) out->reserve(*total);
      }
    }
    if (total && made > *total) fault = "it holds more than its header says";
    if (out && fault.empty()) out->append(reinterpret_cast<const char*>(chunk), got);
  }
  const uInt left = stream.avail_in;
  inflateEnd(&stream);
  if (!fault.empty()) return fault;
  if (rc == Z_BUF_ERROR) return "its compressed data ends early";
  if (rc != Z_STREAM_END) return "its compressed data is damaged";
  if (left != 0) return "it has bytes after its compressed data";
  if (made != *total) return "it holds less than its header says";
  return {};
}

// A loose object as it was read: its type and its body.
struct LooseObject {
  git_object_t type = GIT_OBJECT_INVALID;
  std::string bytes;  // the inflated stream: the usual form's header, then the body
  size_t body = 0;    // where the body begins in `bytes`
};

// Why the bytes of a loose object file are no sound object, as LooseObjectFault tells; when they are one and
// `out` is given, the object goes there.
std::string InflateLooseObject(std::string_view file, LooseObject* out) {
  std::string* bytes = out ? &out->bytes : nullptr;
  const auto* raw = reinterpret_cast<const unsigned char*>(file.data());
  // A zlib stream begins with a header whose two bytes are a multiple of 31 (as libgit2 tells them apart).
  const bool usual = file.size() >= 2 && (raw[0] & 0x8F) == 0x08 && ((raw[0] << 8) + raw[1]) % 31 == 0;
  if (usual) {
    std::string fault = StreamFault(file, std::nullopt, bytes);
    if (fault.empty() && out) {
      // Checked above: "<type> <size>\0" with a known type.
      const size_t space = out->bytes.find(' ');
      out->type = git_object_string2type(out->bytes.substr(0, space).c_str());
      out->body = out->bytes.find('\0') + 1;
    }
    return fault;
  }
  // The pack-like form: type and size in a variable-length binary header.
  size_t used = 0;
  if (file.empty()) return "its file is empty";
  unsigned char c = raw[used++];
  const uint64_t type = (c >> 4) & 7;
  uint64_t size = c & 15;
  for (unsigned shift = 4; c & 0x80; shift += 7) {
    if (used == file.size() || shift > 28) return "its header is damaged";
    c = raw[used++];
    size += static_cast<uint64_t>(c & 0x7f) << shift;
  }
  if (!IsLooseType(type) || size > kMaxFileRead) return "its header is damaged";
  if (out) out->type = static_cast<git_object_t>(type);
  return StreamFault(file.substr(used), size, bytes);
}

}  // namespace

std::string LooseObjectFault(std::string_view file) { return InflateLooseObject(file, nullptr); }

namespace {

// A backend of libgit2 behind a check: the loose one checks each object before it is read, the pack one the
// pack indexes before libgit2 loads them.
struct CheckedBackend {
  git_odb_backend parent;  // first: libgit2 hands this back to the functions below
  git_odb_backend* inner;
  std::string* objects;  // the objects folder, ending in "/"
  PackFolder* packs;     // the pack backend's indexes; null for the loose backend
};

CheckedBackend* Self(git_odb_backend* backend) { return reinterpret_cast<CheckedBackend*>(backend); }

// The wrapped backend, told which database it serves now.
git_odb_backend* Inner(git_odb_backend* backend) {
  CheckedBackend* self = Self(backend);
  self->inner->odb = self->parent.odb;
  return self->inner;
}

// Whether this is the pack backend and an index it would load is damaged.
bool Damaged(git_odb_backend* backend) { return Self(backend)->packs && !Self(backend)->packs->Fault().empty(); }

// Reads the object's loose file and checks it; into `out` when given. False, with libgit2's error set, when the
// file is there and is no sound object; true with `*missing` set when it is not there.
bool ReadLoose(git_odb_backend* backend, const git_oid& id, LooseObject* out, bool* missing) {
  const std::string hex = Hex(id);
  const std::string path = *Self(backend)->objects + hex.substr(0, 2) + "/" + hex.substr(2);
  ReadFailure failure = ReadFailure::kNone;
  const std::optional<std::string> file = ReadFileBytes(path, kMaxFileRead, &failure);
  *missing = !file && failure == ReadFailure::kMissing;
  if (*missing) return true;
  const std::string fault =
      file ? InflateLooseObject(*file, out) : std::string("its file is ") + ReadFailureText(failure);
  if (fault.empty()) return true;
  git_error_set_str(GIT_ERROR_ODB, ("the stored object " + hex.substr(0, 12) + " is damaged: " + fault).c_str());
  return false;
}

// False, with libgit2's error set, when this is the pack backend and an index it would load is damaged, or
// when the object's loose file is there and is no sound object. `id` is not looked at for the pack backend.
bool Sound(git_odb_backend* backend, const git_oid* id) {
  if (const PackFolder* packs = Self(backend)->packs) {
    if (packs->Fault().empty()) return true;
    git_error_set_str(GIT_ERROR_ODB, packs->Fault().c_str());
    return false;
  }
  bool missing = false;
  return ReadLoose(backend, *id, nullptr, &missing);
}

// The loose backend hands libgit2 the object its check inflated, so that each is read and inflated once; what
// is not there is left to libgit2's own backend (which tells so).
int ReadChecked(void** data, size_t* size, git_object_t* type, git_odb_backend* backend, const git_oid* id) {
  LooseObject object;
  bool missing = false;
  if (!ReadLoose(backend, *id, &object, &missing)) return GIT_ERROR;
  if (missing) {
    git_odb_backend* inner = Inner(backend);
    return inner->read(data, size, type, inner, id);
  }
  const size_t length = object.bytes.size() - object.body;
  // libgit2's own reads end the body with a NUL.
  auto* buffer = static_cast<char*>(git_odb_backend_data_alloc(backend, length + 1));
  if (!buffer) return GIT_ERROR;
  std::memcpy(buffer, object.bytes.data() + object.body, length);
  buffer[length] = '\0';
  *data = buffer;
  *size = length;
  *type = object.type;
  return 0;
}

int Read(void** data, size_t* size, git_object_t* type, git_odb_backend* backend, const git_oid* id) {
  if (!Self(backend)->packs) return ReadChecked(data, size, type, backend, id);
  if (!Sound(backend, id)) return GIT_ERROR;
  git_odb_backend* inner = Inner(backend);
  return inner->read(data, size, type, inner, id);
}

int ReadPrefix(git_oid* found, void** data, size_t* size, git_object_t* type, git_odb_backend* backend,
               const git_oid* prefix, size_t length) {
  git_odb_backend* inner = Inner(backend);
  if (Self(backend)->packs) {
    if (!Sound(backend, prefix)) return GIT_ERROR;
    return inner->read_prefix(found, data, size, type, inner, prefix, length);
  }
  git_oid id = *prefix;
  if (length < GIT_OID_HEXSZ) {
    const int rc = inner->exists_prefix(&id, inner, prefix, length);
    if (rc < 0) return rc;
  }
  const int rc = ReadChecked(data, size, type, backend, &id);
  if (rc == 0) git_oid_cpy(found, &id);
  return rc;
}

int ReadHeader(size_t* size, git_object_t* type, git_odb_backend* backend, const git_oid* id) {
  if (!Sound(backend, id)) return GIT_ERROR;
  git_odb_backend* inner = Inner(backend);
  return inner->read_header(size, type, inner, id);
}

int ReadStream(git_odb_stream** stream, size_t* size, git_object_t* type, git_odb_backend* backend,
               const git_oid* id) {
  if (!Sound(backend, id)) return GIT_ERROR;
  git_odb_backend* inner = Inner(backend);
  return inner->readstream(stream, size, type, inner, id);
}

int Write(git_odb_backend* backend, const git_oid* id, const void* data, size_t size, git_object_t type) {
  git_odb_backend* inner = Inner(backend);
  return inner->write(inner, id, data, size, type);
}

int WriteStream(git_odb_stream** stream, git_odb_backend* backend, git_object_size_t size, git_object_t type) {
  git_odb_backend* inner = Inner(backend);
  return inner->writestream(stream, inner, size, type);
}

// While an index is damaged the packs are not looked into: nothing counts as present there, so what a commit
// writes goes to the loose objects.
int Exists(git_odb_backend* backend, const git_oid* id) {
  if (Damaged(backend)) return 0;
  git_odb_backend* inner = Inner(backend);
  return inner->exists(inner, id);
}

int ExistsPrefix(git_oid* found, git_odb_backend* backend, const git_oid* prefix, size_t length) {
  if (Damaged(backend)) return GIT_ENOTFOUND;
  git_odb_backend* inner = Inner(backend);
  return inner->exists_prefix(found, inner, prefix, length);
}

int Foreach(git_odb_backend* backend, git_odb_foreach_cb callback, void* payload) {
  if (Self(backend)->packs && !Sound(backend, nullptr)) return GIT_ERROR;
  git_odb_backend* inner = Inner(backend);
  return inner->foreach(inner, callback, payload);
}

int Freshen(git_odb_backend* backend, const git_oid* id) {
  if (Damaged(backend)) return GIT_ENOTFOUND;
  git_odb_backend* inner = Inner(backend);
  return inner->freshen(inner, id);
}

// libgit2 looks for new packs here: each new index is checked before the pack backend can load it. A damaged
// one is no failure of the look itself (the object read that follows fails with its reason).
int Refresh(git_odb_backend* backend) {
  if (!Self(backend)->packs->Check().empty()) return 0;
  git_odb_backend* inner = Inner(backend);
  return inner->refresh(inner);
}

void Free(git_odb_backend* backend) {
  CheckedBackend* self = Self(backend);
  self->inner->free(self->inner);
  delete self->objects;
  delete self->packs;
  delete self;
}

// `inner` behind the check; `packs` when it is the pack backend. Takes both.
git_odb_backend* Checked(git_odb_backend* inner, const std::string& objects, PackFolder* packs) {
  auto* self = new CheckedBackend{};
  git_odb_init_backend(&self->parent, GIT_ODB_BACKEND_VERSION);
  self->inner = inner;
  self->objects = new std::string(objects);
  self->packs = packs;
  git_odb_backend& parent = self->parent;
  // Every entry the wrapped backend has that this program uses, and nothing more.
  if (inner->read) parent.read = Read;
  if (inner->read_prefix && (packs || inner->exists_prefix)) parent.read_prefix = ReadPrefix;
  if (inner->read_header) parent.read_header = ReadHeader;
  if (inner->readstream) parent.readstream = ReadStream;
  if (inner->write) parent.write = Write;
  if (inner->writestream) parent.writestream = WriteStream;
  if (inner->exists) parent.exists = Exists;
  if (inner->exists_prefix) parent.exists_prefix = ExistsPrefix;
  if (inner->foreach) parent.foreach = Foreach;
  if (inner->freshen) parent.freshen = Freshen;
  if (inner->refresh && packs) parent.refresh = Refresh;
  parent.free = Free;
  return &parent;
}

// Adds `backend` (null when it could not be made) to the database; frees it when that fails.
int Add(git_odb* odb, git_odb_backend* backend, int priority) {
  if (!backend) return -1;
  const int rc = git_odb_add_backend(odb, backend, priority);
  if (rc < 0) backend->free(backend);
  return rc;
}

}  // namespace

int UseCheckedObjects(git_repository* repo) {
  git_buf folder = GIT_BUF_INIT;
  if (git_repository_item_path(&folder, repo, GIT_REPOSITORY_ITEM_OBJECTS) < 0) return -1;
  std::string objects(folder.ptr, folder.size);
  git_buf_dispose(&folder);
  if (objects.empty() || objects.back() != '/') objects += '/';
  Handle<git_odb, git_odb_free> odb;
  if (Fill(odb, git_odb_new) < 0) return -1;
  git_odb_backend* loose = nullptr;
  if (git_odb_backend_loose(&loose, objects.c_str(), -1, 0, 0, 0) < 0 ||
      Add(odb.get(), Checked(loose, objects, nullptr), kLoosePriority) < 0)
    return -1;
  // The pack backend looks at the pack folder when it is made: its indexes are checked before.
  auto packFolder = std::make_unique<PackFolder>(objects + "pack/");
  packFolder->Check();
  git_odb_backend* packs = nullptr;
  if (git_odb_backend_pack(&packs, objects.c_str()) < 0 ||
      Add(odb.get(), Checked(packs, objects, packFolder.release()), kPackedPriority) < 0)
    return -1;
  return git_repository_set_odb(repo, odb.get());
}

}  // namespace version::git
