#pragma once

// Makes a test's certificate authority the one the client trusts, through
// SSL_CERT_FILE, for as long as the object lives, and puts back what was
// there.

#include <cstdlib>
#include <optional>
#include <string>

class TrustedAuthority {
  public:
    explicit TrustedAuthority(const std::string& file) {
        if (const char* was = std::getenv("SSL_CERT_FILE"))
            m_was = was;
        ::setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    ~TrustedAuthority() {
        if (m_was)
            ::setenv("SSL_CERT_FILE", m_was->c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
    }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

  private:
    std::optional<std::string> m_was;
};
