#pragma once

#include "setup/LoginDialog.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>

// Runs `fill` on a modal dialog of the given kind (the login dialog, the question box) once it
// is open, for a test whose click opens it.
template <typename Modal>
class ModalDriver : public QObject {
public:
    explicit ModalDriver(std::function<void(Modal &)> fill)
        : m_fill(std::move(fill))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<Modal *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_timer.stop();
            m_opened = true;
            m_fill(*dialog);
        });
        m_timer.start();
    }
    bool opened() const { return m_opened; }

private:
    std::function<void(Modal &)> m_fill;
    QTimer m_timer;
    bool m_opened = false;
};

using LoginDialogDriver = ModalDriver<LoginDialog>;

// Answers the question asked before a password goes into ~/.netrc, and keeps its text.
class NetrcQuestionDriver : public ModalDriver<QMessageBox> {
public:
    explicit NetrcQuestionDriver(QMessageBox::StandardButton answer)
        : ModalDriver<QMessageBox>([this, answer](QMessageBox &box) {
            m_name = box.objectName();
            m_question = box.text();
            box.button(answer)->click();
        })
    {
    }
    QString name() const { return m_name; }
    QString question() const { return m_question; }

private:
    QString m_name;
    QString m_question;
};

// A home folder of the test's own, so that ~/.netrc is the test's.
class TestHome {
public:
    TestHome()
        : m_previous(qgetenv("HOME"))
    {
        qputenv("HOME", QByteArray::fromStdString(m_dir.path().string()));
    }
    ~TestHome() { qputenv("HOME", m_previous); }
    std::filesystem::path netrc() const { return m_dir.path() / ".netrc"; }

private:
    TempDir m_dir;
    QByteArray m_previous;
};
