// Writes what one pod of a rendered otnsim lab runs, so that a test can run
// it without a cluster: DIR/otnsim.conf (the ConfigMap the pod mounts at
// /etc/otnsim), DIR/args (the container's arguments, one a line) and
// DIR/replicas (the StatefulSet's pod count).
//   node pod_files.mjs RENDERED.yaml DIR
// Runs from a directory where package.json's packages are installed.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseAllDocuments } from "yaml";

const [file, dir] = process.argv.slice(2);
const objects = parseAllDocuments(readFileSync(file, "utf8")).map((d) => d.toJS());
const set = objects.find((o) => o?.kind === "StatefulSet");
const container = set?.spec?.template?.spec?.containers?.find((c) => c.name === "otnsim");
const mount = container?.volumeMounts?.find((m) => m.mountPath === "/etc/otnsim");
const volume = set?.spec?.template?.spec?.volumes?.find((v) => v.name === mount?.name);
const map = objects.find(
  (o) => o?.kind === "ConfigMap" && o.metadata?.name === volume?.configMap?.name,
);
const config = map?.data?.["otnsim.conf"];
if (!set || !container || typeof config !== "string") {
  console.error(`${file}: no StatefulSet with an otnsim container and its ConfigMap`);
  process.exit(1);
}
mkdirSync(dir, { recursive: true });
writeFileSync(join(dir, "otnsim.conf"), config);
writeFileSync(join(dir, "args"), (container.args ?? []).map((a) => `${a}\n`).join(""));
writeFileSync(join(dir, "replicas"), `${set.spec.replicas ?? 1}\n`);
