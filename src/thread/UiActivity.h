#pragma once
// What the UI thread is busy with, for the report when it stops answering at the exit: the posted task it runs,
// or a step that code marks with a scope of its own. Set on the UI thread, read from any thread.
namespace thread {

class UiActivity {
 public:
  // `what` is a static text; null marks nothing. Scopes nest: the innermost one is current.
  explicit UiActivity(const char* what);
  ~UiActivity();
  UiActivity(const UiActivity&) = delete;
  UiActivity& operator=(const UiActivity&) = delete;

  // The innermost marked activity, or null.
  static const char* Current();

 private:
  const char* what_;
  const char* previous_ = nullptr;
};

}  // namespace thread
