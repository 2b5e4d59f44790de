# shellcheck shell=sh
# A containers setup of the project's own, for scripts/image and the lab
# tests. Sourced, not run.
#
# containers_env DIR: podman, buildah and skopeo started from this shell
# afterwards keep their configuration, image storage, run state and network
# definitions under DIR, and never read or change the system's
# (/etc/containers, /var/lib/containers). It writes:
#   DIR/containers.conf   runc, cgroupfs, explicit nofile and nproc limits,
#                         netavark, and every path under DIR
#   DIR/storage.conf      the vfs driver (works on any file system, also
#                         on overlayfs), storage in DIR/storage
#   DIR/registries.conf   no registry to search: nothing is ever pulled
# and exports CONTAINERS_CONF, CONTAINERS_STORAGE_CONF and
# CONTAINERS_REGISTRIES_CONF.
#
# Why these: on these machines crun (podman's usual runtime) fails to set
# the container's resource limits and then on the hybrid cgroup layout, so
# runc runs the containers, with cgroupfs (no systemd). Without explicit
# limits podman asks runc for nofile and nproc limits above what the
# machine allows, and the container fails with "error setting rlimit ...:
# operation not permitted"; nofile is set to this shell's hard limit (the
# agent needs a descriptor per element in port mode) and nproc to 4096
# (the agent is one process; a larger nproc was refused here even below the
# hard limit).
containers_env() {
  _dir=$1
  mkdir -p "$_dir"
  _dir=$(cd "$_dir" && pwd)
  # shellcheck disable=SC3045 # dash, bash and busybox sh all know -H
  _nofile=$(ulimit -Hn)
  if [ "$_nofile" = unlimited ] || [ "$_nofile" -gt 1048576 ]; then _nofile=1048576; fi
  cat >"$_dir/containers.conf" <<CONF
[containers]
default_ulimits = ["nofile=$_nofile:$_nofile", "nproc=4096:4096"]

[network]
network_backend = "netavark"
network_config_dir = "$_dir/networks"

[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
events_logger = "file"
events_logfile_path = "$_dir/events.log"
tmp_dir = "$_dir/tmp"
volume_path = "$_dir/volumes"
CONF
  cat >"$_dir/storage.conf" <<CONF
[storage]
driver = "vfs"
graphroot = "$_dir/storage"
runroot = "$_dir/run"
CONF
  echo 'unqualified-search-registries = []' >"$_dir/registries.conf"
  mkdir -p "$_dir/networks" "$_dir/tmp" "$_dir/volumes"
  CONTAINERS_CONF=$_dir/containers.conf
  CONTAINERS_STORAGE_CONF=$_dir/storage.conf
  CONTAINERS_REGISTRIES_CONF=$_dir/registries.conf
  export CONTAINERS_CONF CONTAINERS_STORAGE_CONF CONTAINERS_REGISTRIES_CONF
}
