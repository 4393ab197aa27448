// Python values to and from the automation arguments of one call (see convert.h).
#include "python/src/convert.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "automation/read_back.h"

namespace velto::python {
namespace {

// Carries the arguments of one automation call from Python into VARIANTs and the results back.
// BuildArguments checks the count, then has Convert choose a conversion for each value by its
// spec's kind; after the call, ByRefValues reads the by-reference arguments through
// VariantToPython. Bad input leaves as a C++ exception that pybind11 turns into a Python one, and
// the GIL must be held throughout. The limits are long long so that a number is compared before it
// is narrowed.
constexpr long long kShortMin = std::numeric_limits<int16_t>::min();
constexpr long long kUShortMax = std::numeric_limits<uint16_t>::max();
constexpr long long kLongMin = std::numeric_limits<int32_t>::min();
constexpr long long kLongMax = std::numeric_limits<int32_t>::max();
constexpr long long kWordMax = std::numeric_limits<uint32_t>::max();
constexpr long long kByteMax = std::numeric_limits<uint8_t>::max();

[[noreturn]] void Refuse(const ArgSpec& desc, const std::string& wanted, const py::handle& value) {
  throw py::type_error("argument '" + desc.name + "' must be " + wanted + ", not " +
                       std::string(py::str(py::type::handle_of(value).attr("__name__"))));
}

// Python's own error for a number that does not fit its C type.
[[noreturn]] void Overflow(const std::string& message) {
  // The error must be set first: error_already_set picks up Python's pending exception when it is
  // constructed.
  PyErr_SetString(PyExc_OverflowError, message.c_str());
  throw py::error_already_set();
}

[[noreturn]] void OutOfRange(const ArgSpec& desc, const std::string& range) {
  Overflow("argument '" + desc.name + "' out of range (" + range + ")");
}

// True for types with __index__, so a float is refused, even 2.0, rather than truncated.
bool IsInteger(const py::handle& value) { return PyIndex_Check(value.ptr()); }

// Any int-like value (int, bool, IntEnum, numpy integers) as a 64-bit number.
long long ToInteger(const ArgSpec& desc, const py::handle& value) {
  if (!IsInteger(value)) Refuse(desc, "an int", value);
  int overflow = 0;
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  // A number beyond 64 bits sets the flag instead of raising, which lets the message name the
  // argument.
  long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0) Overflow("argument '" + desc.name + "' out of range");
  return number;
}

// A 16-bit value: -32768..65535, where 32768..65535 stand for their 16-bit pattern (a word).
int16_t ToShortPattern(const ArgSpec& desc, long long number) {
  if (number < kShortMin || number > kUShortMax) OutOfRange(desc, "-32768..65535");
  // Going through uint16_t keeps the low 16 bits: 40000 becomes -25536 and 65535 becomes -1, while
  // -1 stays -1.
  return static_cast<int16_t>(static_cast<uint16_t>(number));
}

int32_t ToLong(const ArgSpec& desc, long long number) {
  if (number < kLongMin || number > kLongMax) OutOfRange(desc, "-2147483648..2147483647");
  return static_cast<int32_t>(number);
}

std::u16string ToWide(const ArgSpec& desc, const py::handle& value) {
  py::object text = py::reinterpret_borrow<py::object>(value);
  if (!py::isinstance<py::str>(text)) {
    // File names may come as bytes or path objects, as everywhere else in Python.
    const bool path = py::isinstance<py::bytes>(text) || PyObject_HasAttrString(value.ptr(), "__fspath__");
    if (!path) Refuse(desc, "a str", value);
    text = py::module_::import("os").attr("fsdecode")(value);
  }
  py::bytes encoded = py::reinterpret_steal<py::bytes>(
      PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "strict"));
  if (!encoded) {
    // A file name's bytes that are not UTF-8 come back from fsdecode as lone surrogates, which
    // the control's text cannot carry.
    PyErr_Clear();
    throw py::value_error("argument '" + desc.name +
                          "' is not valid text (a file name's bytes that are not UTF-8?): the control cannot open "
                          "it by name; veltorw.Adapter's program and compare take such a path");
  }
  std::string raw = encoded;
  std::u16string wide(raw.size() / 2, u'\0');
  std::memcpy(wide.data(), raw.data(), wide.size() * sizeof(char16_t));
  // The control reads the text up to its first NUL: a hidden NUL would cut a file name short.
  if (wide.find(u'\0') != std::u16string::npos) {
    throw py::value_error("argument '" + desc.name + "' contains a NUL character");
  }
  return wide;
}

// The caller receives a newly allocated BSTR and must pass on or free it. ToWide runs first, so
// refused text allocates nothing.
BSTR ToBstr(const ArgSpec& desc, const py::handle& value) {
  std::u16string wide = ToWide(desc, value);
  BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (text == nullptr) throw std::bad_alloc();
  return text;
}

SAFEARRAY* NewVector(VARTYPE type, size_t count) {
  // Array bounds are signed 32-bit values, so a larger count would not survive the narrowing to
  // ULONG and the upper bound.
  if (count > static_cast<size_t>(kLongMax)) throw py::value_error("array too large");
  SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(count));
  if (array == nullptr) throw std::bad_alloc();
  return array;
}

SAFEARRAY* BytesToArray(const py::buffer_info& info) {
  // The size is in bytes, whatever the item type: a buffer of three 2-byte items makes an array of
  // six elements.
  SAFEARRAY* array = NewVector(VT_UI1, static_cast<size_t>(info.size * info.itemsize));
  if (info.size > 0) std::memcpy(array->pvData, info.ptr, static_cast<size_t>(info.size * info.itemsize));
  return array;
}

// A list or tuple of ints as an array of `type` (VT_UI1 or VT_UI4), each value within 0..max.
SAFEARRAY* IntsToArray(const ArgSpec& desc, const py::sequence& items, VARTYPE type, long long max) {
  SAFEARRAY* array = NewVector(type, items.size());
  // Reading an element can run Python code and throw, and the raw array pointer has no owner yet,
  // so it is destroyed before the exception goes on.
  try {
    for (size_t i = 0; i < items.size(); ++i) {
      long long number = ToInteger(desc, items[i]);
      // The check precedes the narrowing casts: 256 in a byte array is refused rather than stored
      // as 0.
      if (number < 0 || number > max) OutOfRange(desc, "elements 0.." + std::to_string(max));
      if (type == VT_UI1) {
        static_cast<uint8_t*>(array->pvData)[i] = static_cast<uint8_t>(number);
      } else {
        static_cast<uint32_t*>(array->pvData)[i] = static_cast<uint32_t>(number);
      }
    }
  } catch (...) {
    SafeArrayDestroy(array);
    throw;
  }
  return array;
}

// Limited to lists and tuples, which have a known length; a generator or a range is refused.
bool IsIntSequence(const py::handle& value) {
  return py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value);
}

// The array a Python value stands for, in the element type its form asks for; nullptr for None.
SAFEARRAY* ToArray(const ArgSpec& desc, const py::handle& value) {
  if (value.is_none()) return nullptr;
  // Decided before the buffer test, so bytes given for instruction words are refused instead of
  // being taken as one word per byte.
  if (desc.form == control::ArrayForm::kWords) {
    if (!IsIntSequence(value)) Refuse(desc, "a list of ints (instruction words)", value);
    return IntsToArray(desc, py::reinterpret_borrow<py::sequence>(value), VT_UI4, kWordMax);
  }
  // Buffers are copied in one block; a list or tuple falls through to the conversion that checks
  // each element.
  if (PyObject_CheckBuffer(value.ptr()) && !py::isinstance<py::str>(value)) {
    py::buffer_info info = py::reinterpret_borrow<py::buffer>(value).request();
    if (info.ndim > 1) Refuse(desc, "a one-dimensional bytes-like object", value);
    return BytesToArray(info);
  }
  if (IsIntSequence(value)) {
    return IntsToArray(desc, py::reinterpret_borrow<py::sequence>(value), VT_UI1, kByteMax);
  }
  Refuse(desc, "bytes, bytearray or a list of ints", value);
}

// An array read back: bytes for 1-byte elements, a list of ints for 4-byte ones (signed for
// longs); None for no array, or elements of another size.
py::object ArrayToPython(const VARIANT& value) {
  const std::optional<automation::ReadBackArray> read = automation::ReadBack(value);
  if (!read) return py::none();
  if (read->element_size == 1) {
    return py::bytes(reinterpret_cast<const char*>(read->storage.data()), read->storage.size());
  }
  if (read->element_size != sizeof(uint32_t)) return py::none();
  const std::vector<uint32_t> elements = automation::ReadBackWords(value);
  py::list words;
  for (uint32_t word : elements) {
    if (read->element == VT_I4) {
      words.append(static_cast<int32_t>(word));
    } else {
      words.append(word);
    }
  }
  return words;
}

py::object BstrToPython(BSTR text) {
  if (text == nullptr) return py::str("");
  // The length comes from the BSTR itself, so text after an embedded NUL is kept. With "replace",
  // an unpaired surrogate becomes U+FFFD instead of raising.
  py::object decoded = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF16(
      reinterpret_cast<const char*>(text), SysStringLen(text) * sizeof(char16_t), "replace", nullptr));
  if (!decoded) throw py::error_already_set();
  return decoded;
}

// One Python value into the VARIANT the call builder made for its parameter.
void Convert(const ArgSpec& desc, const py::handle& value, automation::OwnedVariant& argument) {
  // A by-reference number or text left as None starts from its default (0, no text).
  if (desc.byref && value.is_none() && desc.kind != ArgKind::kVariant) return;
  switch (desc.kind) {
    case ArgKind::kShort:
      // The control's conversion takes the value; 32768..65535 arrive as the word's 16-bit
      // pattern, which it would otherwise refuse as out of range.
      return argument.SetShort(ToShortPattern(desc, ToInteger(desc, value)));
    case ArgKind::kLong:
      return argument.SetLong(ToLong(desc, ToInteger(desc, value)));
    case ArgKind::kBstr:
      return argument.SetBstr(ToBstr(desc, value));
    case ArgKind::kVariant: {
      // None gives a null array here, and it is still passed to the argument: the early return
      // above leaves this kind out.
      SAFEARRAY* array = ToArray(desc, value);
      if (desc.byref && desc.form == control::ArrayForm::kBytesByRef) return argument.AdoptArrayByRef(array, VT_UI1);
      // The element type named here must match the one ToArray created: VT_UI4 for the words form,
      // VT_UI1 otherwise.
      return argument.AdoptArray(array, desc.form == control::ArrayForm::kWords ? VT_UI4 : VT_UI1);
    }
  }
}

}  // namespace

void BuildArguments(const std::vector<ArgSpec>& specs, const py::sequence& values,
                    automation::CallArguments& arguments) {
  if (values.size() != specs.size()) {
    throw py::type_error("expected " + std::to_string(specs.size()) + " arguments, got " +
                         std::to_string(values.size()));
  }
  for (size_t i = 0; i < specs.size(); ++i) {
    // Add runs before the value is converted, and once per spec in order, so argument i belongs to
    // spec i; ByRefValues relies on this. When a conversion throws, the arguments added so far
    // remain in the caller's object.
    Convert(specs[i], values[i], arguments.Add(specs[i].travel, specs[i].byref));
  }
}

py::list ByRefValues(const std::vector<ArgSpec>& specs, const automation::CallArguments& arguments) {
  py::list values;
  // The list holds only the by-reference values, in parameter order: if just specs 1 and 3 are by
  // reference, it has two entries.
  for (size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].byref) values.append(VariantToPython(arguments.Value(i)));
  }
  return values;
}

py::object VariantToPython(const VARIANT& value) {
  VARTYPE type = value.vt;
  if ((type & VT_BYREF) != 0) {
    VARTYPE base = type & ~VT_BYREF;
    if ((base & VT_ARRAY) != 0) return ArrayToPython(value);
    switch (base) {
      case VT_VARIANT: return VariantToPython(*value.pvarVal);
      case VT_I2: return py::int_(*value.piVal);
      case VT_I4: return py::int_(*value.plVal);
      case VT_BSTR: return BstrToPython(*value.pbstrVal);
      default: return py::none();
    }
  }
  if ((type & VT_ARRAY) != 0) return ArrayToPython(value);
  switch (type) {
    case VT_I1: return py::int_(value.cVal);
    case VT_UI1: return py::int_(value.bVal);
    case VT_I2: return py::int_(value.iVal);
    case VT_UI2: return py::int_(value.uiVal);
    case VT_I4: return py::int_(value.lVal);
    case VT_UI4: return py::int_(value.ulVal);
    case VT_I8: return py::int_(value.llVal);
    case VT_BOOL: return py::bool_(value.boolVal != VARIANT_FALSE);
    case VT_BSTR: return BstrToPython(value.bstrVal);
    default: return py::none();
  }
}

}  // namespace velto::python
