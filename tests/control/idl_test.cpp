// The type library source against the dispatch table and the fixed GUIDs: every method with its
// DISPID, parameter names, types and by-reference marks, its return type; the enumerations; the
// attributes of the library, the interfaces and the coclass.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/dispatch_table.h"
#include "control/guids.h"

namespace velto::control::testing {
namespace {

// Checks the type library source as plain text against the tables and GUIDs the control is built
// with. ReadIdl loads the source afresh for each test that needs it; Block then cuts out a braced
// body and AttributesBefore the bracketed list ahead of a declaration. Methods turns an interface
// body into a map keyed by method name, which the dispatch test walks alongside DispatchTable().
// Enumerations are matched by a pattern built from each name, and the last test compares GUID
// constants with themselves, without the source.
std::string ReadIdl() {
  std::ifstream in(VELTO_IDL_PATH);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text between `open` (first match after `from`) and the matching closing brace.
std::string Block(const std::string& text, const std::string& head) {
  const size_t at = text.find(head);
  if (at == std::string::npos) return {};
  const size_t open = text.find('{', at);
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    // The depth drops only on a closing brace, so nested blocks stay inside the result and the
    // outer braces are left out: "x { a { b } c }" gives " a { b } c ".
    if (text[i] == '}' && --depth == 0) return text.substr(open + 1, i - open - 1);
  }
  // Unbalanced braces, or no brace after the head, end here with the same empty text as a missing
  // head.
  return {};
}

// The attribute list `[ ... ]` right before `head`.
std::string AttributesBefore(const std::string& text, const std::string& head) {
  const size_t at = text.find(head);
  if (at == std::string::npos) return {};
  // Searches backwards from the head, first for the nearest closing bracket and then for its
  // opening one, so the attribute list must hold no brackets of its own.
  const size_t close = text.rfind(']', at);
  const size_t open = text.rfind('[', close);
  return text.substr(open, close - open + 1);
}

std::string Trim(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  const auto last = s.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

struct IdlParam {
  std::string type;
  // True when a star stands between type and name; the star is not part of `type`.
  bool by_ref;
  std::string name;
};
struct IdlMethod {
  int id;
  std::string returns;
  std::vector<IdlParam> params;
};

std::map<std::string, IdlMethod> Methods(const std::string& body) {
  std::map<std::string, IdlMethod> methods;
  // Groups are the DISPID, return type, name and raw parameter list. "[id(2)] void F(short a,
  // short* b);" gives 2, "void", "F" and "short a, short* b". An entry with further attributes
  // beside the id does not match and is missing from the map.
  const std::regex line(R"(\[id\((-?\d+)\)\]\s*(\w+)\s+(\w+)\s*\(([^)]*)\)\s*;)");
  for (std::sregex_iterator it(body.begin(), body.end(), line), end; it != end; ++it) {
    IdlMethod m{std::stoi((*it)[1]), (*it)[2], {}};
    std::stringstream params((*it)[4].str());
    std::string one;
    while (std::getline(params, one, ',')) {
      one = Trim(one);
      // A list of only blanks yields one blank piece, which is no parameter.
      if (one.empty()) continue;
      const std::regex param(R"((\w+)\s*(\*?)\s*(\w+))");
      std::smatch p;
      // The whole piece must be one type word, an optional star and a name. After a failed match
      // the groups are empty, yet an entry is still added, so later parameters keep their
      // positions.
      EXPECT_TRUE(std::regex_match(one, p, param)) << one;
      m.params.push_back({p[1], p[2] == "*", p[3]});
    }
    // A repeated name overwrites the earlier entry, which leaves the map smaller than the number
    // of declarations.
    methods[(*it)[3]] = m;
  }
  return methods;
}

TEST(Idl, MethodsMatchTheDispatchTable) {
  const std::string idl = ReadIdl();
  // A file that cannot be opened reads as empty text, so the path is shown here before the lookups
  // fail for less obvious reasons.
  ASSERT_FALSE(idl.empty()) << VELTO_IDL_PATH;
  // The line break in the head keeps the search from stopping at _DVeltoRWEvents, which begins
  // with the same name, or at the coclass's mention of the interface.
  const auto methods = Methods(Block(idl, "dispinterface _DVeltoRW\n"));
  // With the lookup of each table entry below, equal sizes also rule out methods that only the
  // type library has.
  EXPECT_EQ(methods.size(), DispatchTable().size());
  for (const MethodInfo& m : DispatchTable()) {
    SCOPED_TRACE(m.name);
    const auto it = methods.find(m.name);  // the type library's name
    ASSERT_NE(it, methods.end());
    const IdlMethod& idl_method = it->second;
    EXPECT_EQ(idl_method.id, m.dispid);
    EXPECT_EQ(idl_method.returns, m.returns == ReturnType::kShort ? "short" : "void");
    // Stops the test before the loop could index past the shorter list.
    ASSERT_EQ(idl_method.params.size(), m.params.size());
    for (size_t i = 0; i < m.params.size(); ++i) {
      EXPECT_EQ(idl_method.params[i].name, m.params[i].name);
      EXPECT_EQ(idl_method.params[i].type, TypeName(m.params[i].type));
      EXPECT_EQ(idl_method.params[i].by_ref, m.params[i].by_ref);
    }
  }
}

TEST(Idl, EnumerationsMatch) {
  const std::string idl = ReadIdl();
  for (const EnumInfo& e : Enumerations()) {
    SCOPED_TRACE(e.name);
    // The enum's tag is its name too, so the type library holds an enumeration of that name.
    const std::string name(e.name);
    // The tag and the name after the closing brace must both equal the table's name; the v1_enum
    // attribute may be absent. The name goes into the pattern unescaped, so it must be a plain
    // identifier.
    const std::regex def("typedef\\s*(?:\\[v1_enum\\]\\s*)?enum\\s+" + name + "\\s*\\{([^}]*)\\}\\s*" + name + "\\s*;");
    std::smatch body;
    ASSERT_TRUE(std::regex_search(idl, body, def));
    const std::string members = body[1];
    // Only members with an explicit decimal value are found; one that relies on implicit numbering
    // makes the counts differ.
    const std::regex member(R"((\w+)\s*=\s*(\d+))");
    std::vector<std::pair<std::string, int>> found;
    for (std::sregex_iterator it(members.begin(), members.end(), member), end; it != end; ++it) {
      found.emplace_back((*it)[1], std::stoi((*it)[2]));
    }
    ASSERT_EQ(found.size(), e.members.size());
    // Compared by position, so the order of the members counts as well as their values.
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].first, e.members[i].name);
      EXPECT_EQ(found[i].second, e.members[i].value);
    }
  }
}

TEST(Idl, AttributesAndGuids) {
  const std::string idl = ReadIdl();
  const auto has = [](const std::string& attrs, const std::string& what) {
    return attrs.find(what) != std::string::npos;
  };
  const std::string library = AttributesBefore(idl, "library VELTORWLib");
  // The search is case-sensitive, so the source must spell the GUID with the lower-case digits
  // that GuidTextAndFieldsAgree requires of the constant.
  EXPECT_TRUE(has(library, std::string("uuid(") + kLibidVeltoRW.text + ")"));
  EXPECT_TRUE(has(library, "version(1.0)"));
  EXPECT_TRUE(has(library, "helpstring(\"veltoRW ActiveX Control module\")"));
  EXPECT_TRUE(has(library, "helpfile(\"veltoRW.hlp\")"));
  // Lower case matters: the word "Control" in the help string does not satisfy this check.
  EXPECT_TRUE(has(library, "control"));

  const std::string dispatch = AttributesBefore(idl, "dispinterface _DVeltoRW\n");
  EXPECT_TRUE(has(dispatch, std::string("uuid(") + kDiidDVeltoRW.text + ")"));
  EXPECT_TRUE(has(dispatch, "helpstring(\"Dispatch interface for VeltoRW Control\")"));
  EXPECT_TRUE(has(dispatch, "hidden"));

  const std::string events = AttributesBefore(idl, "dispinterface _DVeltoRWEvents\n");
  EXPECT_TRUE(has(events, std::string("uuid(") + kDiidDVeltoRWEvents.text + ")"));
  EXPECT_TRUE(has(events, "helpstring(\"Event interface for VeltoRW Control\")"));
  EXPECT_FALSE(has(events, "hidden"));
  EXPECT_TRUE(Methods(Block(idl, "dispinterface _DVeltoRWEvents\n")).empty());

  const std::string coclass = AttributesBefore(idl, "coclass VeltoRW");
  EXPECT_TRUE(has(coclass, std::string("uuid(") + kClsidVeltoRW.text + ")"));
  EXPECT_TRUE(has(coclass, "helpstring(\"VeltoRW Control\")"));
  EXPECT_TRUE(has(coclass, "control"));
  const std::string members = Block(idl, "coclass VeltoRW");
  EXPECT_TRUE(has(members, "[default] dispinterface _DVeltoRW;"));
  EXPECT_TRUE(has(members, "[default, source] dispinterface _DVeltoRWEvents;"));
}

// The text form and the fields of each fixed GUID are the same value.
TEST(Idl, GuidTextAndFieldsAgree) {
  for (const FixedGuid* g : {&kLibidVeltoRW, &kDiidDVeltoRW, &kDiidDVeltoRWEvents, &kClsidVeltoRW,
                             &kClsidVeltoRWPropPage}) {
    // The text takes 36 characters, 32 digits and 4 hyphens, plus the terminating null.
    char text[40];
    const GuidValue& v = g->value;
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", v.data1, v.data2, v.data3,
                  v.data4[0], v.data4[1], v.data4[2], v.data4[3], v.data4[4], v.data4[5], v.data4[6], v.data4[7]);
    EXPECT_STREQ(text, g->text);
  }
}

}  // namespace
}  // namespace velto::control::testing
