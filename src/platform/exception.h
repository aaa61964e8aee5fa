#pragma once

#include <exception>
#include <string>
#include <utility>

// A failure carries one message text and nothing else that the user sees:
// the application's failure box shows the text. Every failure kind of the
// program derives from this class, so a handler's caller can report any of
// them the same way. No Qt here: the transfer layer throws these too.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : m_message(std::move(message)) {}

    const std::string& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

  private:
    std::string m_message;
};
