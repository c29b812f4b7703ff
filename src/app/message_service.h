// Every message box of the window program goes through one service, so that the look is the
// same everywhere and tests can answer the boxes: a test installs a handler (or queues
// answers) and no modal box ever opens. A test that runs the program itself sets
// VELMORA_MESSAGE_ANSWER to the button index every box answers with (the text goes to stderr).
//
//   MessageService& m = MessageService::instance();
//   m.information(this, "添加成功");
//   if (m.confirm(this, "是否包含子目录？", {"是", "否", "取消"}) == 0) ...
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace velmora::app {

class MessageService {
  public:
    enum class Kind { Information, Error, Confirmation };

    struct Message {
        Kind kind;
        QString text;
        QString title;
        QStringList buttons;   // captions, in the order shown
        int defaultButton = 0; // the button Enter chooses
    };
    // Returns the index of the button chosen; -1 for a box closed without a choice.
    using Handler = std::function<int(const Message&)>;

    // The program's one service.
    static MessageService& instance();

    // One OK button.
    void information(QWidget* parent, const QString& text, const QString& title = {});
    void error(QWidget* parent, const QString& text, const QString& title = {});
    // A question with the named buttons (default: 是, 否); the index of the chosen one, -1 when
    // the box was closed. `kind` lets a confirmation look like information where a text asks
    // for that; `defaultButton` is the one Enter chooses (a risky change defaults to 否).
    int confirm(QWidget* parent, const QString& text,
                const QStringList& buttons = {QStringLiteral("是"), QStringLiteral("否")},
                const QString& title = {}, Kind kind = Kind::Confirmation, int defaultButton = 0);

    // Tests: a handler that answers every box instead of showing it (empty: show real boxes).
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Tests: answers used one by one before the handler; every message is recorded.
    void queueAnswer(int answer) { answers_.push_back(answer); }
    const std::vector<Message>& shown() const { return shown_; }
    void clearShown() { shown_.clear(); }

  private:
    int show(QWidget* parent, Message message);
    Handler handler_;
    std::deque<int> answers_;
    std::vector<Message> shown_;
};

} // namespace velmora::app
