// placeholder: being written
namespace updater {}
