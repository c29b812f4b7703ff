/*
 * Shows every message box of the program through one shared instance. The three public calls build
 * a Message and pass it to show(). show() fills in a title by kind and then answers from the first
 * source available: the queued answers, the handler, the environment variable, or a real modal
 * QMessageBox. When a queue or a handler is active, each message is also recorded in shown_ for
 * tests to inspect.
 */
#include "message_service.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace velmora::app {

MessageService& MessageService::instance() {
    // A function-local static is created on the first call and shared by every caller. Handlers,
    // queued answers and recorded messages therefore stay in place until a test resets them.
    static MessageService service;
    return service;
}

void MessageService::information(QWidget* parent, const QString& text, const QString& title) {
    // The index returned by show() is dropped here, so a queued answer or handler result only
    // decides which answer is used up.
    show(parent, {Kind::Information, text, title, {QStringLiteral("确定")}, 0});
}

void MessageService::error(QWidget* parent, const QString& text, const QString& title) {
    show(parent, {Kind::Error, text, title, {QStringLiteral("确定")}, 0});
}

int MessageService::confirm(QWidget* parent, const QString& text, const QStringList& buttons,
                            const QString& title, Kind kind, int defaultButton) {
    return show(parent, {kind, text, title, buttons, defaultButton});
}

int MessageService::show(QWidget* parent, Message message) {
    if (message.title.isEmpty()) {
        message.title = message.kind == Kind::Error          ? QStringLiteral("错误")
                        : message.kind == Kind::Confirmation ? QStringLiteral("确认")
                                                             : QStringLiteral("信息");
    }
    // Recording happens only in test modes, so normal use never grows shown_. A message is
    // recorded even when the handler is the one that answers it.
    if (!answers_.empty() || handler_) shown_.push_back(message);
    // Queued answers come before the handler. With two answers queued and a handler set, the first
    // two boxes take the queue and the third goes to the handler.
    if (!answers_.empty()) {
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    if (handler_) return handler_(message);
    // Black-box tests of the program answer every box through the environment; the box's text
    // goes to the error output instead.
    const QByteArray answer = qgetenv("VELMORA_MESSAGE_ANSWER");
    if (!answer.isEmpty()) {
        std::fprintf(stderr, "message: %s\n", qPrintable(message.text));
        // QByteArray::toInt gives 0 for text that is not a number, so such a value answers with
        // the first button.
        return answer.toInt();
    }

    QMessageBox box(parent);
    box.setWindowTitle(message.title);
    box.setText(message.text);
    box.setIcon(message.kind == Kind::Error          ? QMessageBox::Critical
                : message.kind == Kind::Confirmation ? QMessageBox::Question
                                                     : QMessageBox::Information);
    box.setAccessibleName(message.title);
    box.setAccessibleDescription(message.text);
    std::vector<QAbstractButton*> buttons;
    for (int i = 0; i < message.buttons.size(); ++i) {
        // The last button of a question with three answers is the cancel choice.
        const bool isCancel =
            message.buttons[i] == QStringLiteral("取消") || (message.buttons.size() == 2 && i == 1);
        // A button with the reject role is also made the escape button. Pressing Escape then
        // reports that button's index instead of -1.
        QPushButton* b = box.addButton(message.buttons[i], isCancel ? QMessageBox::RejectRole
                                                                    : QMessageBox::AcceptRole);
        b->setAccessibleName(message.buttons[i]);
        if (i == message.defaultButton) box.setDefaultButton(b);
        if (isCancel) box.setEscapeButton(b);
        buttons.push_back(b);
    }
    box.exec();
    // Maps the clicked button back to its caption index. When the clicked button is none of the
    // added ones, the result is -1.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return -1;
}

} // namespace velmora::app
