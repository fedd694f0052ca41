/*
 * Runs HTTP transfers on a separate thread with libcurl's multi interface driven by a private
 * libuv loop, and carries finished requests back to the script's loop through HttpInbox. Submit
 * queues a request under g_mutex and wakes the worker; OnWake hands the queue to curl.
 * HandleSocket and StartTimeout turn curl's socket and timer wishes into uv poll and timer
 * handles, whose callbacks call curl_multi_socket_action and then CheckMultiInfo, which passes
 * each finished request through Finish to its inbox. Deliver appends to the inbox under its own
 * mutex and wakes the script loop, where Take drains it. Stop flags the worker, wakes it so it
 * closes every handle, and joins the thread.
 */
#include "modules/HttpWorker.h"

#include <openssl/x509.h>

#include <thread>
#include <unordered_set>
#include <utility>

#include "common/Log.h"

namespace modules {

// ---- inbox ----

HttpInbox::HttpInbox(uv_loop_t* loop, std::function<void(HttpInbox&)> ready) : wake_(new uv_async_t), ready_(std::move(ready)) {
  // The handle lives on the script loop; unref keeps an idle inbox from holding that loop open,
  // and Expect refs it while replies are due.
  uv_async_init(loop, wake_, &HttpInbox::OnWake);
  wake_->data = this;
  uv_unref(reinterpret_cast<uv_handle_t*>(wake_));
}

HttpInbox::~HttpInbox() = default;

// Several Deliver calls may merge into one wake-up, so the callback is expected to drain
// everything with Take.
void HttpInbox::OnWake(uv_async_t* async) {
  auto* inbox = static_cast<HttpInbox*>(async->data);
  // data is null after Close, so a wake-up that still arrives then does nothing.
  if (inbox && inbox->ready_) inbox->ready_(*inbox);
}

void HttpInbox::Expect() {
  // out_ counts requests not yet taken; only the first outstanding one refs the handle.
  if (out_++ == 0) uv_ref(reinterpret_cast<uv_handle_t*>(wake_));
}

std::deque<std::unique_ptr<HttpRequest>> HttpInbox::Take() {
  std::deque<std::unique_ptr<HttpRequest>> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(arrived_);
  }
  // Once every expected reply has been taken the handle is unref'd again; the clamp keeps out_ at
  // zero if more arrive than were counted.
  out_ -= static_cast<int>(taken.size());
  if (out_ <= 0) {
    out_ = 0;
    uv_unref(reinterpret_cast<uv_handle_t*>(wake_));
  }
  return taken;
}

void HttpInbox::Close() {
  std::deque<std::unique_ptr<HttpRequest>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    // From now on Deliver drops its requests, and a second Close returns at once.
    closed_ = true;
    // The swapped-out requests are destroyed at the end of the function, after the lock is
    // released.
    dropped.swap(arrived_);
  }
  wake_->data = nullptr;
  // The handle is freed in the close callback, once libuv is done with it; the destructor does not
  // touch wake_.
  uv_close(reinterpret_cast<uv_handle_t*>(wake_), [](uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); });
}

// Called from the worker thread, or from Queue when submission fails; uv_async_send is the libuv
// call meant for waking a loop from another thread.
void HttpInbox::Deliver(std::unique_ptr<HttpRequest> request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;  // the request dies here
  arrived_.push_back(std::move(request));
  uv_async_send(wake_);
}

// ---- worker ----

namespace {

// Seconds used when the request gives no positive time-out.
constexpr long kDefaultTimeout = 30;
constexpr long kDefaultConnectTimeout = 10;

struct Worker;

// One per socket curl asks to watch; its address is both curl's socket pointer and the poll
// handle's data, and it is deleted in the poll's close callback.
struct SocketWatch {
  uv_poll_t poll;
  curl_socket_t fd;
  Worker* worker;
};

struct Worker {
  // loop, wake and timeout are embedded, so they must all be closed before the Worker is deleted.
  uv_loop_t loop;
  uv_async_t wake;
  uv_timer_t timeout;
  CURLM* multi = nullptr;
  std::thread thread;
  std::deque<std::unique_ptr<HttpRequest>> queue;  // guarded by g_mutex
  bool stopping = false;                           // guarded by g_mutex
  std::unordered_set<HttpRequest*> active;         // worker thread only; owned
};

std::mutex g_mutex;
Worker* g_worker = nullptr;  // guarded by g_mutex
std::string* g_caFile = new std::string;  // guarded by g_mutex; process lifetime

void CheckMultiInfo(Worker* worker);

// Takes back ownership of a request from active. The easy handle is removed from the multi before
// it is cleaned up, and only then is the header list freed. With deliver false, as on Stop, the
// request is destroyed here.
void Finish(Worker* worker, HttpRequest* request, bool deliver) {
  worker->active.erase(request);
  curl_multi_remove_handle(worker->multi, request->easy);
  curl_easy_cleanup(request->easy);
  request->easy = nullptr;
  curl_slist_free_all(request->headerList);
  request->headerList = nullptr;
  std::unique_ptr<HttpRequest> owned(request);
  if (deliver && owned->inbox) {
    // The local copy keeps the inbox alive through Deliver, which may destroy the request that
    // holds the other reference.
    std::shared_ptr<HttpInbox> inbox = owned->inbox;
    inbox->Deliver(std::move(owned));
  }
}

void CurlPerform(uv_poll_t* poll, int status, int events) {
  auto* watch = static_cast<SocketWatch*>(poll->data);
  int flags = 0;
  // A negative libuv status is passed on as a socket error so curl can end the transfer on that
  // socket.
  if (status < 0) {
    LOG_AS(qlog::Severity::error, "curl_perform", "http curl_perform bad status: %d", status);
    flags = CURL_CSELECT_ERR;
  } else {
    if (events & UV_READABLE) flags |= CURL_CSELECT_IN;
    if (events & UV_WRITABLE) flags |= CURL_CSELECT_OUT;
  }
  int running = 0;
  Worker* worker = watch->worker;
  // curl may call HandleSocket and StartTimeout from inside this call.
  curl_multi_socket_action(worker->multi, watch->fd, flags, &running);
  CheckMultiInfo(worker);
}

int HandleSocket(CURL*, curl_socket_t fd, int action, void* userp, void* socketp) {
  auto* worker = static_cast<Worker*>(userp);
  auto* watch = static_cast<SocketWatch*>(socketp);
  switch (action) {
    case CURL_POLL_IN:
    case CURL_POLL_OUT:
    case CURL_POLL_INOUT: {
      // The first interest in a socket creates its watch and stores it with curl_multi_assign, so
      // later calls for the same socket receive it as socketp.
      if (!watch) {
        watch = new SocketWatch{};
        watch->fd = fd;
        watch->worker = worker;
        uv_poll_init_socket(&worker->loop, &watch->poll, fd);
        watch->poll.data = watch;
        curl_multi_assign(worker->multi, fd, watch);
      }
      int events = 0;
      // IN watches reads, OUT watches writes, INOUT both.
      if (action != CURL_POLL_OUT) events |= UV_READABLE;
      if (action != CURL_POLL_IN) events |= UV_WRITABLE;
      uv_poll_start(&watch->poll, events, CurlPerform);
      break;
    }
    case CURL_POLL_REMOVE:
      if (watch) {
        uv_poll_stop(&watch->poll);
        uv_close(reinterpret_cast<uv_handle_t*>(&watch->poll),
                 [](uv_handle_t* handle) { delete static_cast<SocketWatch*>(handle->data); });
        // Clearing the assignment makes a later reuse of the same descriptor start a fresh watch.
        curl_multi_assign(worker->multi, fd, nullptr);
      }
      break;
    default:
      LOG_AS(qlog::Severity::error, "handle_socket", "handle_socket default action");
      break;
  }
  return 0;
}

void OnTimeout(uv_timer_t* timer) {
  auto* worker = static_cast<Worker*>(timer->data);
  int running = 0;
  curl_multi_socket_action(worker->multi, CURL_SOCKET_TIMEOUT, 0, &running);
  CheckMultiInfo(worker);
}

int StartTimeout(CURLM*, long milliseconds, void* userp) {
  auto* worker = static_cast<Worker*>(userp);
  // -1 from curl means no time-out is wanted.
  if (milliseconds < 0) {
    uv_timer_stop(&worker->timeout);
  } else {
    // 0 means act at once; starting it as 1 ms runs the action on the next loop turn rather than
    // inside curl's callback.
    uv_timer_start(&worker->timeout, OnTimeout, milliseconds == 0 ? 1 : static_cast<uint64_t>(milliseconds), 0);
  }
  return 0;
}

void CheckMultiInfo(Worker* worker) {
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(worker->multi, &pending)) {
    if (message->msg != CURLMSG_DONE) {
      LOG_AS(qlog::Severity::error, "check_multi_info", "CURLMSG default");
      continue;
    }
    HttpRequest* request = nullptr;
    // CURLOPT_PRIVATE, set in StartTransfer, leads back to the HttpRequest.
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
    const CURLcode result = message->data.result;
    long code = 0;
    curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &code);
    request->responseCode = static_cast<int32_t>(code);
    // errorText is set for every finished transfer, success included; a body cut off by AppendBody
    // is reported as a file-size error rather than curl's write error.
    request->errorText = curl_easy_strerror(request->tooLarge ? CURLE_FILESIZE_EXCEEDED : result);
    Finish(worker, request, true);
  }
}

size_t AppendBody(char* data, size_t size, size_t count, void* userp) {
  auto* request = static_cast<HttpRequest*>(userp);
  const size_t bytes = size * count;
  // Returning fewer bytes than offered makes curl abort the transfer; tooLarge tells
  // CheckMultiInfo why.
  if (request->responseBody.size() + bytes > kHttpMaxBody) {
    request->tooLarge = true;
    return 0;
  }
  request->responseBody.append(data, bytes);
  return bytes;
}

// A request whose transfer cannot be set up still goes back, with status 0 and a reason.
void Refuse(std::unique_ptr<HttpRequest> request, CURLcode reason) {
  request->responseCode = 0;
  request->errorText = curl_easy_strerror(reason);
  if (request->inbox) {
    std::shared_ptr<HttpInbox> inbox = request->inbox;
    inbox->Deliver(std::move(request));
  }
}

// Configures one easy handle from the request and adds it to the multi; on each failure the
// request is refused with a reason so its coroutine still gets an answer.
void StartTransfer(Worker* worker, std::unique_ptr<HttpRequest> request) {
  CURL* easy = curl_easy_init();
  if (!easy) return Refuse(std::move(request), CURLE_FAILED_INIT);
  HttpRequest* r = request.get();
  r->easy = easy;
  if (r->connectTimeout <= 0) r->connectTimeout = kDefaultConnectTimeout;
  if (r->timeout <= 0) r->timeout = kDefaultTimeout;
  // No signals are used for time-outs, only http and https are allowed, redirects are not
  // followed, and the peer certificate and host name are checked.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!r->caFile.empty()) {
    // The CA file takes the place of the bundle; the system's hashed certificate folder stays. Connections
    // are reused only between transfers that trust the same file.
    curl_easy_setopt(easy, CURLOPT_CAINFO, r->caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, X509_get_default_cert_dir());
  }
  for (const std::string& header : r->headers) {
    // curl_slist_append returns null when it cannot allocate; the list built so far is still held
    // in headerList and is freed.
    curl_slist* list = curl_slist_append(r->headerList, header.c_str());
    if (!list) {
      curl_easy_cleanup(easy);
      r->easy = nullptr;
      curl_slist_free_all(r->headerList);
      r->headerList = nullptr;
      return Refuse(std::move(request), CURLE_OUT_OF_MEMORY);
    }
    r->headerList = list;
  }
  if (r->headerList) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, r->headerList);
  if (r->method == HttpRequest::kPost) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->body.size()));
    // POSTFIELDS points into r->body without copying; the request stays owned through active until
    // Finish, so the body outlives the transfer. The explicit size allows bodies that contain zero
    // bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r->body.data());
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, r);
  // MAXFILESIZE refuses a response whose announced size is too big; AppendBody covers bodies sent
  // without an announced size.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpMaxBody));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(r->connectTimeout));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(r->timeout));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kHttpLowSpeedBytes);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kHttpLowSpeedSeconds);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, r);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
  const CURLcode url = curl_easy_setopt(easy, CURLOPT_URL, r->url.c_str());
  // The handle is added only when the URL was accepted. Adding does not start the transfer: curl
  // asks for a time-out through StartTimeout and begins when it fires.
  const CURLMcode added = url == CURLE_OK ? curl_multi_add_handle(worker->multi, easy) : CURLM_OK;
  if (url != CURLE_OK || added != CURLM_OK) {
    curl_easy_cleanup(easy);
    r->easy = nullptr;
    curl_slist_free_all(r->headerList);
    r->headerList = nullptr;
    return Refuse(std::move(request), url != CURLE_OK ? url : CURLE_FAILED_INIT);
  }
  // From here the raw pointer in active owns the request until Finish.
  worker->active.insert(request.release());
}

// Frees every transfer without delivering it, then closes every handle on the loop so uv_run
// returns and the thread ends. Poll handles carry their SocketWatch in data and free it on close;
// wake and timeout live inside the Worker and need no callback.
void CloseAll(Worker* worker) {
  while (!worker->active.empty()) Finish(worker, *worker->active.begin(), false);
  curl_multi_cleanup(worker->multi);
  worker->multi = nullptr;
  uv_walk(
      &worker->loop,
      [](uv_handle_t* handle, void*) {
        // Handles already closing, such as polls curl just removed, are skipped so none is closed
        // twice.
        if (uv_is_closing(handle)) return;
        if (handle->type == UV_POLL) {
          uv_close(handle, [](uv_handle_t* h) { delete static_cast<SocketWatch*>(h->data); });
        } else {
          uv_close(handle, nullptr);
        }
      },
      nullptr);
}

void OnWake(uv_async_t* async) {
  auto* worker = static_cast<Worker*>(async->data);
  std::deque<std::unique_ptr<HttpRequest>> taken;
  bool stopping;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    taken.swap(worker->queue);
    stopping = worker->stopping;
  }
  // Requests queued after Stop are destroyed without a reply.
  if (stopping) {
    taken.clear();
    CloseAll(worker);
    return;
  }
  for (auto& request : taken) StartTransfer(worker, std::move(request));
  // Transfers just added are started by the multi handle's time-out callback.
}

}  // namespace

namespace http_worker {

// A second call finds g_worker and reports success; holding g_mutex throughout keeps two callers
// from making two workers.
bool Start() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_worker) return true;
  auto* worker = new Worker;
  uv_loop_init(&worker->loop);
  uv_async_init(&worker->loop, &worker->wake, OnWake);
  worker->wake.data = worker;
  uv_timer_init(&worker->loop, &worker->timeout);
  worker->timeout.data = worker;
  worker->multi = curl_multi_init();
  if (!worker->multi) {
    std::printf("Could not init cURL\n");
    // The handles are closed and the loop run once more so their closing completes before
    // uv_loop_close and delete.
    uv_close(reinterpret_cast<uv_handle_t*>(&worker->wake), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&worker->timeout), nullptr);
    uv_run(&worker->loop, UV_RUN_DEFAULT);
    uv_loop_close(&worker->loop);
    delete worker;
    return false;
  }
  curl_multi_setopt(worker->multi, CURLMOPT_SOCKETFUNCTION, HandleSocket);
  curl_multi_setopt(worker->multi, CURLMOPT_SOCKETDATA, worker);
  curl_multi_setopt(worker->multi, CURLMOPT_TIMERFUNCTION, StartTimeout);
  curl_multi_setopt(worker->multi, CURLMOPT_TIMERDATA, worker);
  try {
    // std::thread throws std::system_error when the thread cannot be started.
    worker->thread = std::thread([worker] { uv_run(&worker->loop, UV_RUN_DEFAULT); });
  } catch (const std::system_error&) {
    curl_multi_cleanup(worker->multi);
    uv_close(reinterpret_cast<uv_handle_t*>(&worker->wake), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&worker->timeout), nullptr);
    uv_run(&worker->loop, UV_RUN_DEFAULT);
    uv_loop_close(&worker->loop);
    delete worker;
    return false;
  }
  // The worker is published only once its thread runs, so Submit never queues onto a half-made
  // worker.
  g_worker = worker;
  return true;
}

void Stop() {
  Worker* worker;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    worker = g_worker;
    if (!worker) return;
    // Clearing g_worker under the lock makes Submit and Running treat the worker as gone from this
    // point, before it has finished.
    g_worker = nullptr;
    worker->stopping = true;
    uv_async_send(&worker->wake);
  }
  // Joined outside the lock, since OnWake on the worker thread takes g_mutex to read stopping.
  worker->thread.join();
  // The loop is closed only after the thread has left uv_run.
  uv_loop_close(&worker->loop);
  delete worker;
}

bool Running() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_worker != nullptr;
}

// The request is moved only on success; on false it stays with the caller, which Queue relies on.
// The CA path is copied at submission, so a later SetCaFile affects only later requests.
bool Submit(std::unique_ptr<HttpRequest>& request) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_worker) return false;
  request->caFile = *g_caFile;
  g_worker->queue.push_back(std::move(request));
  uv_async_send(&g_worker->wake);
  return true;
}

void SetCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *g_caFile = path;
}

}  // namespace http_worker
}  // namespace modules
