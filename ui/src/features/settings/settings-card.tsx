import { zodResolver } from "@hookform/resolvers/zod";
import { CircleCheckIcon, RefreshCwIcon } from "lucide-react";
import { useEffect } from "react";
import { useForm } from "react-hook-form";

import { ConfirmDialog } from "@/components/confirm-dialog";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Checkbox } from "@/components/ui/checkbox";
import {
  Form,
  FormControl,
  FormDescription,
  FormField,
  FormItem,
  FormLabel,
  FormMessage,
} from "@/components/ui/form";
import { Input } from "@/components/ui/input";
import {
  checkNow,
  onSubmit,
  selectShowFile,
  syncNow,
  updatePlugin,
} from "@/features/foreground-actions/foreground-actions";
import {
  defaultSettings,
  type Settings,
  settingsSchema,
} from "@/features/settings/settings-schema";
import { useStoredSettings } from "@/features/settings/use-stored-settings";
import { runFlow } from "@/lib/run-flow";

/** The settings form with the Submit, Check, Sync and Update Plugin buttons. */
export function SettingsCard() {
  const stored = useStoredSettings();
  const form = useForm<Settings>({
    resolver: zodResolver(settingsSchema),
    defaultValues: defaultSettings,
  });
  const { reset } = form;
  useEffect(() => {
    if (stored) reset(stored);
  }, [stored, reset]);

  const submit = form.handleSubmit((settings) => onSubmit(settings, reset));

  return (
    <Card>
      <CardHeader>
        <CardTitle>Quenby COGS Didorezur Installer</CardTitle>
        <CardDescription>Automatically sync and notify of Quenby plugin updates</CardDescription>
      </CardHeader>
      <CardContent>
        <Form {...form}>
          <form className="flex flex-col gap-8" onSubmit={(event) => runFlow(() => submit(event))}>
            <FormField
              control={form.control}
              name="quenby"
              render={({ field }) => (
                <FormItem>
                  <FormLabel>Quenby IP Address</FormLabel>
                  <FormControl>
                    <Input placeholder="Ex. 192.168.0.2" {...field} />
                  </FormControl>
                  <FormDescription>The local IP address of your Quenby server.</FormDescription>
                  <FormMessage />
                </FormItem>
              )}
            />
            <FormField
              control={form.control}
              name="cogs"
              render={({ field }) => (
                <FormItem>
                  <FormLabel>COGS Show File</FormLabel>
                  <FormControl>
                    <div className="flex items-center gap-2">
                      <Button
                        type="button"
                        variant="outline"
                        size="sm"
                        onClick={() => runFlow(() => selectShowFile(field.onChange))}
                      >
                        Select COGS File
                      </Button>
                      <span className="min-w-0 text-sm wrap-anywhere text-muted-foreground">
                        {field.value || "No file selected"}
                      </span>
                    </div>
                  </FormControl>
                  <FormDescription>This is the .cogs file that contains your show.</FormDescription>
                  <FormMessage />
                </FormItem>
              )}
            />
            <FormField
              control={form.control}
              name="autostart"
              render={({ field }) => (
                <FormItem>
                  <div className="flex items-start gap-3">
                    <FormControl>
                      <Checkbox
                        checked={field.value}
                        onCheckedChange={(checked) => field.onChange(checked === true)}
                        ref={field.ref}
                      />
                    </FormControl>
                    <FormLabel>Autostart (recommended)</FormLabel>
                  </div>
                  <FormDescription>
                    This will ensure the connector starts automatically with your computer and will
                    not fall out of sync.
                  </FormDescription>
                </FormItem>
              )}
            />
            <ActionRow />
          </form>
        </Form>
      </CardContent>
    </Card>
  );
}

function ActionRow() {
  return (
    <div className="flex w-full items-center justify-between">
      <Button type="submit">Submit</Button>
      <div className="flex gap-2">
        <Button type="button" variant="outline" onClick={() => runFlow(checkNow)}>
          <RefreshCwIcon className="size-4" />
          Check
        </Button>
        <ConfirmDialog
          title="Sync with Quenby"
          description="Are you sure you want to sync with Quenby? This will write to the COGS file selected above. Ensure COGS is not running. A backup will be made prior to syncing."
          onConfirm={() => runFlow(syncNow)}
        >
          <Button type="button" variant="outline">
            <CircleCheckIcon className="size-4" />
            Sync
          </Button>
        </ConfirmDialog>
        <ConfirmDialog
          title="Update Plugin"
          description="Are you sure you want to update the plugin? This will write to the COGS file selected above. Ensure COGS is not running. A backup will be made prior to updating."
          onConfirm={() => runFlow(updatePlugin)}
        >
          <Button type="button" variant="outline">
            <CircleCheckIcon className="size-4" />
            Update Plugin
          </Button>
        </ConfirmDialog>
      </div>
    </div>
  );
}
