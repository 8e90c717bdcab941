// Cases of a parameterised test that carry a name. A case struct starts
// from NamedCase (struct LoginCase : NamedCase { ... }, still written
// {"Name", ...}); gtest then prints a case as its name, where a test fails
// and in the list of tests, and case_name makes the test's name of it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

struct NamedCase {
    const char* name;

    friend std::ostream& operator<<(std::ostream& out, const NamedCase& c) { return out << c.name; }
};

// The test's name for a case: the case's name, each character a test name
// can't hold (gtest takes letters, digits and '_') made '_'.
inline constexpr auto case_name = [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
};
