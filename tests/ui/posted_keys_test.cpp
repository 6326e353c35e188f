/*
 * Checks that postChar and postKeyDown put key events in the queue rather than calling the
 * handlers at once. KeyForm sends every event through deliverPostedKey, which dispatches to
 * AsciiDown or keydowns and logs the call. Queued keys run only when the queue is flushed, in the
 * order they were posted. Keys posted to a form that is destroyed before the flush are dropped.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "simulator/ui/posted_keys.h"

namespace {

// A form that takes posted keys as the driving form does, and logs them.
class KeyForm : public QObject, public rv::DrivingKeyTarget {
public:
    explicit KeyForm(std::vector<std::string>& log) : log_(log) {}
    void keydowns(QObject*, rv::VirtualKey& key, rv::ShiftState shift) override {
        log_.push_back("down " + std::to_string(key) + "/" + std::to_string(shift));
    }
    void AsciiDown(QObject*, char& key) override { log_.push_back(std::string("char ") + key); }
    // Because of the short-circuit, QObject::event sees an event only when deliverPostedKey
    // reports that it did not handle it.
    bool event(QEvent* e) override { return rv::deliverPostedKey(*this, this, e) || QObject::event(e); }

private:
    std::vector<std::string>& log_;
};

TEST(PostedKeys, ArriveLaterInOrderAtTheirOwnHandler) {
    std::vector<std::string> log;
    KeyForm form(log);
    rv::postChar(&form, '1');
    rv::postKeyDown(&form, 0x0D, 0);
    rv::postChar(&form, 's');
    EXPECT_TRUE(log.empty());  // nothing is handled while posting
    QCoreApplication::sendPostedEvents(&form);
    EXPECT_EQ(log, (std::vector<std::string>{"char 1", "down 13/0", "char s"}));
}

TEST(PostedKeys, AFormThatIsGoneDropsThem) {
    std::vector<std::string> log;
    auto form = std::make_unique<KeyForm>(log);
    rv::postChar(form.get(), '1');
    form.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(log.empty());
    // A null target is allowed and posts nothing, so there is no receiver left to flush.
    rv::postChar(nullptr, '1');  // no form: nothing posted
}

}  // namespace
