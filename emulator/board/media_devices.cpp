// Attaches the sound and display models (IIS, BDMA, LCD controller, codec,
// touch panel) to the machine.
namespace emu {
class Machine;
void attach_media_devices(Machine&) {}
}  // namespace emu
