#pragma once

#include <exception>
#include <string>
#include <utility>

// A failure carries one message text and nothing else that the user sees:
// the application's failure box shows the text. Every failure kind of the
// program derives from this class, so a handler's caller can report any of
// them the same way. It lies below every layer (the transfer core, the
// platform stand-in and the windows all throw it), so it needs nothing but
// the standard library.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : m_message(std::move(message)) {}

    const std::string& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

  private:
    std::string m_message;
};
