// Where the records are: a file, or a server's URI read as the client library reads it, and
// never with a password in it.
#include "records/location.h"

#include <gtest/gtest.h>

using namespace qarn3;

namespace {

struct LocationCase {
    const char* name;
    const char* text;
    bool ok;
    const char* shown; // display() when ok, a part of the error otherwise
    const char* host;  // the host as the client library gets it
};

void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

class Location : public ::testing::TestWithParam<LocationCase> {};

TEST_P(Location, IsReadAsTheClientLibraryReadsIt) {
    const LocationCase& c = GetParam();
    DatabaseLocation l;
    std::string error;
    ASSERT_EQ(DatabaseLocation::parse(c.text, l, error), c.ok) << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.shown), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << "a password in a message";
        return;
    }
    EXPECT_EQ(l.display(), c.shown);
    EXPECT_EQ(l.host, c.host);
    DatabaseLocation again;
    ASSERT_TRUE(DatabaseLocation::parse(l.display(), again, error)) << error;
    EXPECT_EQ(again.display(), l.display()) << "the text shown reads back as the same place";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Location,
    ::testing::Values(
        LocationCase{"File", "records/QARN3.db", true, "records/QARN3.db", ""},
        LocationCase{
            "ServerWithOptions", "postgresql://tech@db.example.com:5433/qarn3?sslmode=require",
            true, "postgresql://tech@db.example.com:5433/qarn3?sslmode=require", "db.example.com"},
        LocationCase{"SocketFolderInTheHost", "postgres://tech@%2Frun%2Fpg/qarn3", true,
                     "postgresql://tech@%2Frun%2Fpg/qarn3", "/run/pg"},
        LocationCase{"SocketFolderAsAParameter", "postgresql:///qarn3?host=/tmp/s&port=5444", true,
                     "postgresql://%2Ftmp%2Fs:5444/qarn3", "/tmp/s"},
        LocationCase{"Ipv6Host", "postgresql://[::1]:5432/qarn3", true,
                     "postgresql://[::1]:5432/qarn3", "::1"},
        LocationCase{"PasswordInTheUserPart", "postgresql://tech:secret@host/qarn3", false,
                     "holds a password", ""},
        LocationCase{"PasswordAsAParameter", "postgresql://host/qarn3?password=secret", false,
                     "holds a password", ""},
        LocationCase{"KeyPasswordAsAParameter", "postgresql://host/qarn3?sslpassword=secret", false,
                     "holds a password", ""},
        LocationCase{"MisspeltPasswordParameter", "postgresql://host/qarn3?Password=secret%zz",
                     false, "parameter 'Password' is not keyword=value", ""},
        LocationCase{"MisspeltPasswordKeyword",
                     "postgresql://ann@127.0.0.1:1/qarn3?passwd=Secret77pw&sslmode=require", false,
                     "parameter 'passwd' is not a connection keyword", ""},
        LocationCase{"ParameterWithoutAValue", "postgresql://host/qarn3?sslmode=require&secret77",
                     false, "a parameter of the database URI is not keyword=value", ""},
        LocationCase{"KeywordInAnotherCase", "postgresql://host/qarn3?SSLMode=secret", false,
                     "parameter 'SSLMode' is not a connection keyword", ""},
        LocationCase{"EscapedUnknownKeyword", "postgresql://host/qarn3?pass%77d=secret", false,
                     "parameter 'pass%77d' is not a connection keyword", ""},
        LocationCase{"PortParameterValueNotQuoted", "postgresql://host/qarn3?port=secret", false,
                     "parameter port is not a number", ""},
        LocationCase{
            "ClientLibraryKeywords",
            "postgresql://h/q?connect_timeout=5&passfile=/p&target_session_attrs=any", true,
            "postgresql://h/q?connect_timeout=5&passfile=%2Fp&target_session_attrs=any", "h"},
        LocationCase{"NoDatabase", "postgresql://host/", false, "names no database", ""},
        LocationCase{"PortOutOfRange", "postgresql://host:99999/qarn3", false, "port '99999'", ""},
        LocationCase{"TwoHosts", "postgresql://a,b/qarn3", false, "more than one host", ""},
        LocationCase{"SemicolonInAnOption", "postgresql://h/qarn3?sslmode=a;b", false,
                     "holds a ';'", ""},
        LocationCase{"BrokenEscape", "postgresql://h/qar%zz", false, "broken %-escape", ""},
        LocationCase{"OtherScheme", "mysql://h/qarn3", false, "must begin postgresql://", ""}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
