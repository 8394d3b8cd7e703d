// One wizard per user session. The first start listens on a local socket of the user's own;
// a later start hands its file (or nothing) to the first one and ends, so that a file opened
// from the office's toolbar is never dropped.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace halvoran::widgets {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the socket's name; empty uses the wizard's own in the user's runtime folder.
    explicit SingleInstance(const QString& name = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first start and now listens; false when another start answered
    // (the file was handed over to it) or when nothing could be set up (see error()).
    bool claim(const QString& fileToHandOver);
    bool isPrimary() const { return m_server != nullptr; }
    bool handedOver() const { return m_handedOver; }
    // Another wizard runs but did not answer: this start should not open a second one.
    bool otherIsStuck() const { return m_busy; }
    QString error() const { return m_error; }

    static QString defaultName();

signals:
    // A later start asked to be brought forward, with its file (empty when none).
    void activated(const QString& file);

private:
    enum class Answer { Taken, Nobody, Silent };
    Answer handOver(const QString& file);
    void onConnection();

    QString m_name;
    std::unique_ptr<QLocalServer> m_server;
    bool m_handedOver = false;
    bool m_busy = false;
    QString m_error;
};

} // namespace halvoran::widgets
