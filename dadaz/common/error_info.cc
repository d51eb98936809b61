/*
 * Builds the library's errors and turns whatever exception is in flight into one of them.
 * PlatformError takes its description from the table in StandardErrorText, and CurrentError uses
 * both to translate standard exceptions. The Trap template calls CurrentError and then Rewrap
 * inside its catch block, so an error passing through nested traps gathers one bracketed source at
 * each level while its number and line stay the same.
 */
#include "dadaz/common/error_info.h"

#include <new>
#include <stdexcept>

namespace dadaz {

// m_What is converted from the member m_Description, since the parameter has been moved from by
// then. This relies on m_Description being declared before m_What, as members are initialised in
// declaration order. Converting here lets what() be noexcept and return a pointer that lasts as
// long as the object.
ErrorInfo::ErrorInfo(int32_t number, String source, String description, int32_t line)
    : m_Number(number),
      m_Source(std::move(source)),
      m_Description(std::move(description)),
      m_Line(line),
      m_What(ToUtf8(m_Description)) {}

String StandardErrorText(int32_t number) {
  switch (number) {
    case 3: return u"Return without GoSub";
    case 5: return u"Invalid procedure call or argument";
    case 6: return u"Overflow";
    case 7: return u"Out of memory";
    case 9: return u"Subscript out of range";
    case 10: return u"This array is fixed or temporarily locked";
    case 11: return u"Division by zero";
    case 13: return u"Type mismatch";
    case 14: return u"Out of string space";
    case 16: return u"Expression too complex";
    case 17: return u"Can't perform requested operation";
    case 18: return u"User interrupt occurred";
    case 20: return u"Resume without error";
    case 28: return u"Out of stack space";
    case 35: return u"Sub or Function not defined";
    case 47: return u"Too many DLL application clients";
    case 48: return u"Error in loading DLL";
    case 49: return u"Bad DLL calling convention";
    case 51: return u"Internal error";
    case 52: return u"Bad file name or number";
    case 53: return u"File not found";
    case 54: return u"Bad file mode";
    case 55: return u"File already open";
    case 57: return u"Device I/O error";
    case 58: return u"File already exists";
    case 59: return u"Bad record length";
    case 61: return u"Disk full";
    case 62: return u"Input past end of file";
    case 63: return u"Bad record number";
    case 67: return u"Too many files";
    case 68: return u"Device unavailable";
    case 70: return u"Permission denied";
    case 71: return u"Disk not ready";
    case 74: return u"Can't rename with different drive";
    case 75: return u"Path/File access error";
    case 76: return u"Path not found";
    case 91: return u"Object variable or With block variable not set";
    case 92: return u"For loop not initialized";
    case 93: return u"Invalid pattern string";
    case 94: return u"Invalid use of Null";
    case 322: return u"Can't create necessary temporary file";
    case 424: return u"Object required";
    case 429: return u"Can't create object";
    case 430: return u"Class does not support Automation or does not support expected interface";
    case 432: return u"File name or class name not found during Automation operation";
    case 438: return u"Object doesn't support this property or method";
    case 440: return u"Automation error";
    case 445: return u"Object doesn't support this action";
    case 446: return u"Object doesn't support named arguments";
    case 447: return u"Object doesn't support current locale setting";
    case 448: return u"Named argument not found";
    case 449: return u"Argument not optional";
    case 450: return u"Wrong number of arguments or invalid property assignment";
    case 451: return u"Property let procedure not defined and property get procedure did not return an object";
    case 452: return u"Invalid ordinal";
    case 453: return u"Specified DLL function not found";
    case 454: return u"Code resource not found";
    case 455: return u"Code resource lock error";
    case 457: return u"This key is already associated with an element of this collection";
    case 458: return u"Variable uses an Automation type that is not supported";
    case 459: return u"Object or class does not support the set of events";
    case 460: return u"Invalid clipboard format";
    case 461: return u"Method or data member not found";
    case 462: return u"The remote server machine does not exist or is unavailable";
    case 463: return u"Class not registered on local machine";
    // Numbers in the gaps of the table end here, as do HRESULT values. Each constant in namespace
    // err has a case of its own above; a new one needs a case too, or its errors carry this
    // general text.
    default: return u"Application-defined or object-defined error";
  }
}

ErrorInfo PlatformError(int32_t number) {
  return ErrorInfo(number, u"DADAz", StandardErrorText(number));
}

ErrorInfo CurrentError() {
  try {
    // Rethrows the current exception so that the handlers below can sort it by type. With no
    // exception in flight this statement calls std::terminate.
    throw;
  } catch (const ErrorInfo& e) {
    // Must stay ahead of the std::exception handler, because ErrorInfo derives from that class and
    // would otherwise lose its number, source and line to error 51.
    return e;
  } catch (const std::bad_alloc&) {
    return PlatformError(err::kOutOfMemory);
  } catch (const std::length_error&) {
    // Thrown when a string or container is asked to grow beyond its maximum size; it is reported
    // as error 7, like a failed allocation.
    return PlatformError(err::kOutOfMemory);
  } catch (const std::exception& e) {
    // Keeps the exception's own message after the standard text, giving "Internal error: " and
    // then what().
    return ErrorInfo(err::kInternal, u"DADAz", StandardErrorText(err::kInternal) + u": " + FromUtf8(e.what()));
  } catch (...) {
    // Something thrown that is not a std::exception, such as an int, has no message to add.
    return PlatformError(err::kInternal);
  }
}

// An overflow raised with source "DADAz" and trapped in "Cursor.DBMove" gets the description
// "Overflow(DADAz)" and the source "Cursor.DBMove". A second trap around it makes that
// "Overflow(DADAz)(Cursor.DBMove)", so the brackets read from the innermost source outwards.
ErrorInfo Rewrap(const ErrorInfo& caught, std::u16string_view source) {
  String description;
  // The 2 is for the brackets; the final length is known, so the appends below need no further
  // allocation.
  description.reserve(caught.Description().size() + caught.Source().size() + 2);
  description += caught.Description();
  description += u'(';
  description += caught.Source();
  description += u')';
  return ErrorInfo(caught.Number(), String(source), std::move(description), caught.Line());
}

}  // namespace dadaz
