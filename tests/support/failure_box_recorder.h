#pragma once

// Receives what the failure box would show, instead of opening it, while it
// lives; the presenter that was there before comes back when it goes.

#include "platform/application.h"

#include <QString>

#include <functional>
#include <vector>

class FailureBoxRecorder {
  public:
    FailureBoxRecorder() : m_previous(Application->FailureBoxPresenter) {
        Application->FailureBoxPresenter = [this](const QString& caption, const QString& text) {
            captions.push_back(caption);
            texts.push_back(text);
        };
    }
    ~FailureBoxRecorder() { Application->FailureBoxPresenter = m_previous; }
    FailureBoxRecorder(const FailureBoxRecorder&) = delete;
    FailureBoxRecorder& operator=(const FailureBoxRecorder&) = delete;

    void clear() {
        captions.clear();
        texts.clear();
    }

    // One entry in each per box, in the order shown.
    std::vector<QString> captions;
    std::vector<QString> texts;

  private:
    std::function<void(const QString&, const QString&)> m_previous;
};
