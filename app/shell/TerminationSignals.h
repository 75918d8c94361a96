#pragma once
// The signals that end a desktop session or a terminal's program (SIGTERM at logout and
// shutdown, SIGHUP when the terminal goes, SIGINT for Ctrl+C) end lumivar as Quit does: the
// windows close, so each document stores its settings in the catalog, and the running flag is
// cleared, so the next start does not take the run for a crash. The handler only writes a
// byte to a pipe; the work runs on the main thread when the event loop reads it.
#include <QObject>
#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    // `quit` runs on the main thread, once per signal, with the signal's number.
    explicit TerminationSignals(std::function<void(int signal)> quit, QObject* parent = nullptr);
    // The signals' earlier handlers come back.
    ~TerminationSignals() override;

  private:
    std::function<void(int)> quit_;
    QSocketNotifier* notifier_ = nullptr;
};
