// Reads every YAML document of the files named, checks each against the schema of its kind
// (Kubernetes 1.27, from kubernetes-models) and prints them all as one JSON array; a document
// the schema refuses is named on stderr with why, and the exit status is 1.
import { readFileSync } from "node:fs";
import yaml from "js-yaml";
import { CronJob } from "kubernetes-models/batch/v1/CronJob";
import { ConfigMap } from "kubernetes-models/v1/ConfigMap";
import { PersistentVolumeClaim } from "kubernetes-models/v1/PersistentVolumeClaim";

const models = { "batch/v1 CronJob": CronJob, "v1 ConfigMap": ConfigMap,
                 "v1 PersistentVolumeClaim": PersistentVolumeClaim };
const all = [];
let refused = 0;
for (const file of process.argv.slice(2)) {
  for (const doc of yaml.loadAll(readFileSync(file, "utf8"), null, { schema: yaml.CORE_SCHEMA })) {
    if (doc === null || doc === undefined)
      continue;
    const model = models[`${doc.apiVersion} ${doc.kind}`];
    try {
      if (!model)
        throw new Error(`no schema for ${doc.apiVersion} ${doc.kind}`);
      new model(doc).validate();
    } catch (e) {
      console.error(`${file}: ${doc.kind} ${doc.metadata?.name}: ${e.message}`);
      ++refused;
    }
    all.push(doc);
  }
}
console.log(JSON.stringify(all));
process.exit(refused ? 1 : 0);
