// Address texts come from files and mail headers: parsing any of them must
// terminate without touching memory it does not own, and the display form must
// be built from whatever the parser returned.
#include <Velmora/person.h>

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const Velmora::Person person = Velmora::Person::fromFullName(text);
    const QString full = person.fullName();
    Velmora::Person::fromFullName(full);
    Velmora::Person::isValidEmail(person.email());
    Velmora::Person copy(person);
    copy.setEmail(text);
    return 0;
}
